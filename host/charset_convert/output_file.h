// SPDX-License-Identifier: MIT
// The program's output: standard output, or OUTPUT written the way its kind
// asks (replaced whole if a regular file, written directly if a device, a
// FIFO or a socket), never damaging what it was not meant to touch.
#ifndef PELKAM_CHARSET_CONVERT_OUTPUT_FILE_H
#define PELKAM_CHARSET_CONVERT_OUTPUT_FILE_H

#include <memory>
#include <optional>
#include <string>

#include "byte_stream.h"
#include "file_io.h"

namespace pelkam::convert {

// What was written becomes final on Finish(); an OutputFile destroyed
// without it leaves a replaced file as it was (what went to a device or a
// FIFO is gone already).
class OutputFile : public ByteSink {
 public:
  // Throws Failure (ExitStatus::kOutput), naming the file, for a write
  // error that only closing reveals or a replacement that fails.
  virtual void Finish() = 0;
  // The regular file that the text goes into as it converts (reached
  // through /proc), which reading it too would feed back; nullopt where
  // the text goes elsewhere, or into a new file that replaces the old.
  virtual std::optional<FileIdentity> WrittenInPlace() const { return std::nullopt; }
};

// No -o, or "-o -".
bool IsStandardOutput(const std::optional<std::string>& output);

// Opens OUTPUT (not "-"). Throws Failure (ExitStatus::kOutput), naming
// `path`, when it cannot be written: a folder, a file the caller may not
// write ("Permission denied"), a device that refuses.
std::unique_ptr<OutputFile> OpenOutput(const std::string& path);

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_OUTPUT_FILE_H
