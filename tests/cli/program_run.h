// SPDX-License-Identifier: MIT
// Runs charset-convert as a separate process (under the cross build's
// emulator when there is one) and collects what it did.
#ifndef PELKAM_TESTS_CLI_PROGRAM_RUN_H
#define PELKAM_TESTS_CLI_PROGRAM_RUN_H

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bytes.h"

namespace pelkam::test {

enum class StdoutTo { kCapture, kDevFull, kClosedPipe };

struct ProgramRun {
  int status = -1;  // the exit status; -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  Bytes out;
  std::string err;
};

// Runs `program` with `args`, `input` as standard input, standard output
// captured (or sent to /dev/full or a pipe nobody reads). `whileRunning`,
// when given, is called with the process id once it has started.
// `wrapper`, when given, is a command that runs the rest (the emulator, if
// any, and the program), such as setpriv or unshare.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const Bytes& input = {}, StdoutTo stdoutTo = StdoutTo::kCapture,
                      const std::function<void(pid_t)>& whileRunning = {},
                      const std::vector<std::string>& wrapper = {});

Bytes ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace pelkam::test

#endif  // PELKAM_TESTS_CLI_PROGRAM_RUN_H
