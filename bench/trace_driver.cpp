// SPDX-License-Identifier: MIT
// charset_trace: two conversions by one plug-in export, with ample room; the
// second, warm one converts FILE between the trace markers, so a qemu log of
// the run shows that call alone, without the loader's or the first call's
// one-time work. The first converts FILE too, or with --train the file that
// trains the branch predictor models, and then runs between markers of its own.
//
//   charset_trace [--plugins DIR] [--train FILE] CHARSET to-utf8|from-utf8 FILE
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "plugin_loader.h"
#include "trace_markers.h"

namespace {

[[noreturn]] void Usage(const std::string& problem) {
  std::cerr
      << "charset_trace: " << problem << "\n"
      << "usage: charset_trace [--plugins DIR] [--train FILE] CHARSET to-utf8|from-utf8 FILE\n";
  std::exit(2);
}

std::vector<uint8_t> ReadFile(const std::string& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw std::runtime_error(file + ": cannot be opened");
  std::vector<uint8_t> bytes(std::filesystem::file_size(file));
  if (!stream.read(reinterpret_cast<char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error(file + ": read error");
  }
  return bytes;
}

int Run(int argc, char** argv) {
  std::filesystem::path pluginDir = PELKAM_PLUGIN_DIR;
  int at = 1;
  if (at + 1 < argc && std::strcmp(argv[at], "--plugins") == 0) {
    pluginDir = argv[at + 1];
    at += 2;
  }
  std::string training;
  if (at + 1 < argc && std::strcmp(argv[at], "--train") == 0) {
    training = argv[at + 1];
    at += 2;
  }
  if (argc - at != 3) Usage("expected CHARSET, direction and FILE");
  std::string charset = argv[at];
  std::string direction = argv[at + 1];
  std::string file = argv[at + 2];
  if (direction != "to-utf8" && direction != "from-utf8") {
    Usage("the direction is to-utf8 or from-utf8, not '" + direction + "'");
  }

  auto plugin =
      pelkam::host::CharsetPlugin::Open(pluginDir / pelkam::host::PluginFileName(charset), charset);
  Pelkam_Charset_ConversionFunction* convert =
      direction == "to-utf8" ? plugin.toUtf8() : plugin.fromUtf8();
  const std::vector<uint8_t> measuredInput = ReadFile(file);
  const std::vector<uint8_t> firstInput = training.empty() ? measuredInput : ReadFile(training);

  for (bool measured : {false, true}) {
    const std::vector<uint8_t>& input = measured ? measuredInput : firstInput;
    const std::string& name = measured || training.empty() ? file : training;
    // UTF-8 to UTF-16 at most doubles, UTF-16 to UTF-8 grows by half at most;
    // the UTF-16 plug-in's mark adds two bytes.
    std::vector<uint8_t> output(input.size() * 2 + 16);
    const uint8_t* in = input.data();
    size_t inCount = input.size();
    uint8_t* out = output.data();
    size_t outCount = output.size();
    int32_t result = Pelkam_Charset_Complete;
    if (measured || !training.empty()) {
      pelkam_trace_begin();
      result = convert(&in, &inCount, &out, &outCount);
      pelkam_trace_end();
    } else {
      result = convert(&in, &inCount, &out, &outCount);
    }
    if (result != Pelkam_Charset_Complete || inCount != 0) {
      std::cerr << "charset_trace: " << name << ": result " << result << " at input byte "
                << input.size() - inCount << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "charset_trace: " << e.what() << "\n";
    return 1;
  }
}
