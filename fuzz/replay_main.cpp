// SPDX-License-Identifier: MIT
// A plain main for the fuzz targets, for trees without libFuzzer (the
// aarch64 one above all, whose NEON paths the x86_64 fuzzers never run):
// feeds each given file, or each file of a given folder, to the target, then
// a number of generated inputs: texts in UTF-8 or either UTF-16 order, with
// runs long enough for the vector paths and a few bytes spoilt.
//
//   replay_<target> [--random COUNT] [--seed SEED] [FILE|FOLDER]...
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// The input being run, for the fault handler: a stray access beyond a
// block faults at its guard page without a word of what was being run.
const uint8_t* volatile currentData = nullptr;
volatile size_t currentSize = 0;

void Run(const Bytes& data) {
  currentData = data.data();
  currentSize = data.size();
  LLVMFuzzerTestOneInput(data.data(), data.size());
  currentData = nullptr;
}

extern "C" void ReportFault(int signal) {
  static const char kHeader[] = "\nFUZZ FAILURE: fault on the data (header bytes first):\n";
  static const char kDigits[] = "0123456789ABCDEF";
  (void)!write(STDERR_FILENO, kHeader, sizeof kHeader - 1);
  const uint8_t* data = currentData;
  for (size_t i = 0; data != nullptr && i < currentSize; ++i) {
    const char hex[3] = {kDigits[data[i] >> 4], kDigits[data[i] & 0xF], ' '};
    (void)!write(STDERR_FILENO, hex, sizeof hex);
  }
  (void)!write(STDERR_FILENO, "\n", 1);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

size_t ReplayFile(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    std::exit(2);
  }
  const Bytes data{std::istreambuf_iterator<char>(stream), {}};
  Run(data);
  return 1;
}

size_t Replay(const std::filesystem::path& path) {
  if (!std::filesystem::is_directory(path)) return ReplayFile(path);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  size_t count = 0;
  for (const auto& file : files) count += ReplayFile(file);
  return count;
}

class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  Bytes Next() {
    Bytes data(3);
    for (uint8_t& b : data) b = Byte();
    const unsigned form = Below(3);  // UTF-8, UTF-16BE, UTF-16LE
    if (form != 0 && Below(4) == 0) Append(data, 0xFEFF, form);
    const unsigned pieces = Below(12);
    for (unsigned i = 0; i < pieces; ++i) AppendPiece(data, form);
    const unsigned spoilt = Below(4) == 0 ? 0 : Below(3);
    for (unsigned i = 0; i < spoilt && data.size() > 3; ++i) {
      const size_t at = 3 + Below(static_cast<unsigned>(data.size() - 3));
      switch (Below(3)) {
        case 0:
          data[at] = Byte();
          break;
        case 1:
          data.erase(data.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          data.resize(at);
          break;
      }
    }
    return data;
  }

 private:
  unsigned Below(unsigned n) { return static_cast<unsigned>(random_() % n); }
  uint8_t Byte() { return static_cast<uint8_t>(random_()); }

  void AppendPiece(Bytes& data, unsigned form) {
    switch (Below(6)) {
      case 0:
      case 1: {  // an ASCII run, up to a few vector blocks long
        const unsigned length = Below(80);
        for (unsigned i = 0; i < length; ++i) Append(data, 0x20 + Below(0x5F), form);
        break;
      }
      case 2:
        Append(data, 0x80 + Below(0x780), form);
        break;
      case 3: {
        uint32_t cp = 0x800 + Below(0xF800);
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFF - Below(2);  // noncharacters pass too
        Append(data, cp, form);
        break;
      }
      case 4:
        Append(data, 0x10000 + Below(0x100000), form);
        break;
      default: {  // a run of one kind, as real text has
        const uint32_t base = Below(2) ? 0x3B1 : 0x4E00;
        const unsigned length = Below(40);
        for (unsigned i = 0; i < length; ++i) Append(data, base + Below(24), form);
        break;
      }
    }
  }

  static void Append(Bytes& data, uint32_t cp, unsigned form) {
    if (form == 0) {
      if (cp < 0x80) {
        data.push_back(static_cast<uint8_t>(cp));
      } else if (cp < 0x800) {
        data.insert(data.end(), {static_cast<uint8_t>(0xC0 | cp >> 6),
                                 static_cast<uint8_t>(0x80 | (cp & 0x3F))});
      } else if (cp < 0x10000) {
        data.insert(data.end(), {static_cast<uint8_t>(0xE0 | cp >> 12),
                                 static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F)),
                                 static_cast<uint8_t>(0x80 | (cp & 0x3F))});
      } else {
        data.insert(data.end(), {static_cast<uint8_t>(0xF0 | cp >> 18),
                                 static_cast<uint8_t>(0x80 | (cp >> 12 & 0x3F)),
                                 static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F)),
                                 static_cast<uint8_t>(0x80 | (cp & 0x3F))});
      }
      return;
    }
    auto unit = [&](uint32_t u) {
      const auto high = static_cast<uint8_t>(u >> 8);
      const auto low = static_cast<uint8_t>(u);
      data.insert(data.end(), form == 1 ? std::initializer_list<uint8_t>{high, low}
                                        : std::initializer_list<uint8_t>{low, high});
    };
    if (cp < 0x10000) {
      unit(cp);
    } else {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }

  std::mt19937_64 random_;
};

[[noreturn]] void Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--random COUNT] [--seed SEED] [FILE|FOLDER]...\n", program);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGSEGV, ReportFault);
  std::signal(SIGBUS, ReportFault);
  unsigned long randomCount = 0;
  unsigned long seed = 1;
  size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--random" || arg == "--seed") {
      if (i + 1 == argc) Usage(argv[0]);
      char* end = nullptr;
      const unsigned long value = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0') Usage(argv[0]);
      (arg == "--random" ? randomCount : seed) = value;
    } else if (arg.starts_with("--")) {
      Usage(argv[0]);
    } else {
      replayed += Replay(argv[i]);
    }
  }
  Generator generator(seed);
  for (unsigned long i = 0; i < randomCount; ++i) {
    Run(generator.Next());
  }
  std::printf("%s: %zu files and %lu generated inputs, all clean\n", argv[0], replayed,
              randomCount);
  return 0;
}
