// SPDX-License-Identifier: MIT
// The command line: what to convert, from where, to where.
#ifndef PELKAM_CHARSET_CONVERT_OPTIONS_H
#define PELKAM_CHARSET_CONVERT_OPTIONS_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "charsets.h"
#include "stream_converter.h"

namespace pelkam::convert {

inline constexpr size_t kDefaultBufferSize = size_t{64} * 1024;
// Far beyond any use, and small enough that the buffers' arithmetic cannot overflow.
inline constexpr size_t kMaxBufferSize = size_t{1} << 28;

enum class Action { kConvert, kList, kHelp, kUsage, kVersion };

// The exit status of a run that skipped ill-formed input.
enum class SkipStatus {
  kOwn,        // --invalid=skip: 1 whenever something was left out
  kLikeIconv,  // -c and //IGNORE: 0, unless the input ended inside a character
};

struct Options {
  Action action = Action::kConvert;
  Charset from = Charset::kUtf8;
  Charset to = Charset::kUtf8;
  std::optional<std::string> output;     // standard output when absent
  std::optional<std::string> pluginDir;  // found beside the program when absent
  size_t bufferSize = kDefaultBufferSize;
  ConversionSettings conversion;
  SkipStatus skipStatus = SkipStatus::kOwn;
  bool progress = false;
  bool silent = false;   // -s: no report of what was skipped or replaced
  bool verbose = false;  // --verbose: each input's name as it starts
  // Said on standard error before converting (unless silent), such as what
  // //TRANSLIT does here.
  std::vector<std::string> notes;
  std::vector<std::string> inputs;  // "-" is standard input; empty means "-"
};

// Throws Failure with ExitStatus::kUsage and a message that says what is wrong.
Options ParseOptions(const std::vector<std::string>& args);

// The texts of --help, --usage and --version.
std::string HelpText();
std::string UsageText();
std::string VersionText();

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_OPTIONS_H
