// SPDX-License-Identifier: MIT
#include "cli_fixture.h"

#include <unistd.h>

#include <algorithm>

#include "cli_paths.h"

namespace pelkam::test {

// Gives the end-to-end tests their paths, sample bytes and program runs. Each test works in its
// own scratch folder, which SetUp creates and TearDown removes.
std::filesystem::path Program() { return kCliProgram; }

std::filesystem::path DataFile(const std::string& name) {
  return std::filesystem::path(kCliDataDir) / name;
}

const std::vector<std::string>& BufferSizes() {
  static const std::vector<std::string> sizes = {"1", "2", "3", "4", "5", "6", "7", ""};
  return sizes;
}

ProgramRun RunCli(std::vector<std::string> args, const std::string& size, const Bytes& input,
                  StdoutTo stdoutTo) {
  // The option goes in front of the caller's arguments; an empty size leaves it out, so the
  // program's default applies.
  if (!size.empty()) args.insert(args.begin(), {"--buffer-size", size});
  return RunProgram(Program(), args, input, stdoutTo);
}

void CliTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "cli-test-dir-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real path only after this call.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  scratch_ = pattern;
}

void CliTest::TearDown() {
  // With an error code, remove_all reports a failed cleanup here instead of throwing.
  std::error_code ignored;
  std::filesystem::remove_all(scratch_, ignored);
}

std::vector<std::string> CliTest::ScratchListing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

const Bytes& Old() {
  static const Bytes old = Hex("6F 6C 64");
  return old;
}
const Bytes& Input() {
  static const Bytes input = Hex("68 C3 A9");  // "hé"
  return input;
}
const Bytes& Converted() {
  static const Bytes converted = Hex("0068 00E9");
  return converted;
}

}  // namespace pelkam::test
