// SPDX-License-Identifier: MIT
// charset_call: one conversion of a whole file by one plug-in export, with
// ample room. Counting instructions under qemu compares a run with the call
// (--call) and one without it (--skip), so everything else the program does
// is the same in both and cancels out; the two flags even have one length.
//
//   charset_call [--plugins DIR] CHARSET to-utf8|from-utf8 FILE --call|--skip
//   charset_call [--plugins DIR] CHARSET to-utf8|from-utf8 FILE --time SECONDS
//                [--shuffled COPIES]
//
// --call prints nothing unless the call does not convert the whole file;
// --time repeats the call for about SECONDS and prints the input GB/s.
//
// Repeating one input lets the host's branch predictors learn the outcomes
// of its data-dependent branches call by call, and text of some hundred
// kilobytes is not too long for them: a repeated call can run half as fast
// again as one over text they have not seen, and two shapes of the same
// code can differ only in how well their outcomes are learnt (see
// docs/benchmarks.md). --shuffled converts COPIES versions of the file in
// turn, each with its lines in another fixed order: the same characters,
// the same bytes per call and much the same mix of blocks, but no sequence
// of outcomes that comes back before all the others have run.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "plugin_loader.h"
#include "shuffled.h"

namespace {

[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << "charset_call: " << problem << "\n"
            << "usage: charset_call [--plugins DIR] CHARSET to-utf8|from-utf8 FILE"
               " --call|--skip|--time SECONDS [--shuffled COPIES]\n";
  std::exit(2);
}

// The line feed as the input's code unit, a byte of UTF-8 or a UTF-16 unit
// in the input's byte order, and the bytes of a mark that stay in front.
struct LineBreak {
  std::vector<uint8_t> unit;
  size_t lead = 0;
};

LineBreak LineBreakOf(const std::string& charset, const std::string& direction,
                      const std::vector<uint8_t>& input) {
  if (direction == "from-utf8") return {{0x0A}, 0};
  const bool littleMark = input.size() >= 2 && input[0] == 0xFF && input[1] == 0xFE;
  const bool bigMark = input.size() >= 2 && input[0] == 0xFE && input[1] == 0xFF;
  const bool little = littleMark || (!bigMark && charset == "UTF-16LE");
  return {little ? std::vector<uint8_t>{0x0A, 0x00} : std::vector<uint8_t>{0x00, 0x0A},
          littleMark || bigMark ? size_t{2} : size_t{0}};
}

int Run(int argc, char** argv) {
  std::filesystem::path pluginDir = PELKAM_PLUGIN_DIR;
  int at = 1;
  if (at + 1 < argc && std::strcmp(argv[at], "--plugins") == 0) {
    pluginDir = argv[at + 1];
    at += 2;
  }
  if (argc - at < 4) Usage("too few arguments");
  std::string charset = argv[at];
  std::string direction = argv[at + 1];
  std::string file = argv[at + 2];
  std::string mode = argv[at + 3];
  if (direction != "to-utf8" && direction != "from-utf8") {
    Usage("the direction is to-utf8 or from-utf8, not '" + direction + "'");
  }
  if (mode != "--call" && mode != "--skip" && mode != "--time") {
    Usage("unknown mode '" + mode + "'");
  }
  double seconds = 0;
  int copies = 1;
  if (mode == "--time") {
    if (argc - at < 5) Usage("--time needs a number of seconds");
    seconds = std::atof(argv[at + 4]);
    if (seconds <= 0) Usage("--time needs a positive number of seconds");
    if (argc - at > 5) {
      if (std::strcmp(argv[at + 5], "--shuffled") != 0 || argc - at != 7) {
        Usage("after --time SECONDS only --shuffled COPIES");
      }
      copies = std::atoi(argv[at + 6]);
      if (copies < 1) Usage("--shuffled needs a positive number of copies");
    }
  } else if (argc - at > 4) {
    Usage("nothing follows " + mode);
  }

  auto plugin =
      pelkam::host::CharsetPlugin::Open(pluginDir / pelkam::host::PluginFileName(charset), charset);
  Pelkam_Charset_ConversionFunction* convert =
      direction == "to-utf8" ? plugin.toUtf8() : plugin.fromUtf8();

  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw std::runtime_error(file + ": cannot be opened");
  std::vector<uint8_t> input(std::filesystem::file_size(file));
  if (!stream.read(reinterpret_cast<char*>(input.data()),
                   static_cast<std::streamsize>(input.size()))) {
    throw std::runtime_error(file + ": read error");
  }
  // UTF-8 to UTF-16 at most doubles, UTF-16 to UTF-8 grows by half at most;
  // the UTF-16 plug-in's mark adds two bytes.
  std::vector<uint8_t> output(input.size() * 2 + 16);

  auto once = [&](const std::vector<uint8_t>& version) {
    const uint8_t* in = version.data();
    size_t inCount = version.size();
    uint8_t* out = output.data();
    size_t outCount = output.size();
    int32_t result = convert(&in, &inCount, &out, &outCount);
    if (result != Pelkam_Charset_Complete || inCount != 0) {
      std::cerr << "charset_call: " << file << ": result " << result << " at input byte "
                << version.size() - inCount << "\n";
      std::exit(1);
    }
  };
  if (mode == "--call") {
    once(input);
  } else if (mode == "--time") {
    using Clock = std::chrono::steady_clock;
    const LineBreak lineBreak = LineBreakOf(charset, direction, input);
    const std::vector<std::vector<uint8_t>> versions = pelkam::bench::ShuffledCopies(
        input, lineBreak.unit, lineBreak.lead, static_cast<size_t>(copies));
    // Warm the caches and fault the output pages in.
    for (const auto& version : versions) once(version);
    size_t calls = 0;
    Clock::time_point start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
      once(versions[calls % versions.size()]);
      ++calls;
      elapsed = Clock::now() - start;
    } while (elapsed.count() < seconds);
    // Every version has the input's length.
    std::cout << static_cast<double>(input.size()) * static_cast<double>(calls) / elapsed.count() /
                     1e9
              << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "charset_call: " << e.what() << "\n";
    return 1;
  }
}
