// charset_call: one conversion of a whole file by one plug-in export, with
// ample room. Counting instructions under qemu compares a run with the call
// (--call) and one without it (--skip), so everything else the program does
// is the same in both and cancels out; the two flags even have one length.
//
//   charset_call [--plugins DIR] CHARSET to-utf8|from-utf8 FILE --call|--skip
//   charset_call [--plugins DIR] CHARSET to-utf8|from-utf8 FILE --time SECONDS
//
// --call prints nothing unless the call does not convert the whole file;
// --time repeats the call for about SECONDS and prints the input GB/s.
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

namespace {

[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << "charset_call: " << problem << "\n"
            << "usage: charset_call [--plugins DIR] CHARSET to-utf8|from-utf8 FILE"
               " --call|--skip|--time SECONDS\n";
  std::exit(2);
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
  if (mode == "--time") {
    if (argc - at < 5) Usage("--time needs a number of seconds");
    seconds = std::atof(argv[at + 4]);
    if (seconds <= 0) Usage("--time needs a positive number of seconds");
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

  auto once = [&] {
    const uint8_t* in = input.data();
    size_t inCount = input.size();
    uint8_t* out = output.data();
    size_t outCount = output.size();
    int32_t result = convert(&in, &inCount, &out, &outCount);
    if (result != Pelkam_Charset_Complete || inCount != 0) {
      std::cerr << "charset_call: " << file << ": result " << result << " at input byte "
                << input.size() - inCount << "\n";
      std::exit(1);
    }
  };
  if (mode == "--call") {
    once();
  } else if (mode == "--time") {
    using Clock = std::chrono::steady_clock;
    once();  // warm the caches and fault the output pages in
    size_t calls = 0;
    Clock::time_point start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
      once();
      ++calls;
      elapsed = Clock::now() - start;
    } while (elapsed.count() < seconds);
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
