// SPDX-License-Identifier: MIT
// What the end-to-end tests share: the program, its fixtures, a scratch
// folder per test, and runs over every buffer size worth trying.
#ifndef PELKAM_TESTS_CLI_CLI_FIXTURE_H
#define PELKAM_TESTS_CLI_CLI_FIXTURE_H

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "program_run.h"

namespace pelkam::test {

std::filesystem::path Program();
std::filesystem::path DataFile(const std::string& name);

// Sizes around a character's length (1 to 7) and the default; every one of
// them must give the same bytes.
const std::vector<std::string>& BufferSizes();  // "" stands for the default

// Runs the program with `args` and, unless `size` is "", --buffer-size.
ProgramRun RunCli(std::vector<std::string> args, const std::string& size = "",
                  const Bytes& input = {}, StdoutTo stdoutTo = StdoutTo::kCapture);

// The unprivileged user and group the tests run the program as.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// A file's old content, and an input with what UTF-16BE makes of it: the
// output tests' scenario of replacing a file.
const Bytes& Old();
const Bytes& Input();
const Bytes& Converted();

// A fresh, empty folder for each test, removed afterwards.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path Scratch(const std::string& name) const { return scratch_ / name; }
  std::vector<std::string> ScratchListing() const;

 private:
  std::filesystem::path scratch_;
};

}  // namespace pelkam::test

#endif  // PELKAM_TESTS_CLI_CLI_FIXTURE_H
