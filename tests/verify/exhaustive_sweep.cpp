// SPDX-License-Identifier: MIT
// Every input of --min-length to --max-length bytes (0 to 4 by default:
// 4,311,810,305 of them) through the six exports, each compared with the
// model: result, both cursors, both counts and every byte of the output room.
// With --prefix the inputs stand behind that many bytes 41, so that they end
// inside or at the end of the vector paths' blocks. The input ends right at an
// inaccessible page, so a read past its count faults; the output room does
// too, so a write past it faults; inputs of up to --all-rooms-length bytes
// are also run at every room from 0 up. Exits 1 on a mismatch, printing the
// first few in hex; 2 on bad options or a plug-in that cannot be loaded.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "model.h"
#include "model_rules.h"
#include "plugin_loader.h"

namespace {

using pelkam::model::Export;
using pelkam::model::kExports;

// Each call is checked in fixed windows of input and output: the input ends
// at the end of its window, the output room at the end of its. Plain runs
// give room for any conversion of 4 bytes (four units and the mark are 10
// bytes); runs behind a prefix give more: up to 80 bytes of prefix and
// input together, up to 162 of output.
template <bool kWide>
struct Geometry {
  static constexpr size_t kInputWindow = kWide ? 80 : 4;
  static constexpr size_t kWindow = kWide ? 176 : 16;
  static constexpr size_t kRoom = kWindow - 4;
};
constexpr size_t kRoom = Geometry<false>::kRoom;
constexpr size_t kWindow = Geometry<true>::kWindow;  // the largest
constexpr uint8_t kCanary = 0xCC;
constexpr size_t kMaxLength = 4;
constexpr size_t kExportCount = 6;

// The model's rules inlined, in the order of kExports (checked in main), so
// that the model costs no more than the plug-in it is compared with.
constexpr Pelkam_Charset_ConversionFunction* kInlineModels[kExportCount] = {
    &pelkam::model::rules::Utf16BEToUtf8, &pelkam::model::rules::Utf8ToUtf16BE,
    &pelkam::model::rules::Utf16LEToUtf8, &pelkam::model::rules::Utf8ToUtf16LE,
    &pelkam::model::rules::Utf16ToUtf8,   &pelkam::model::rules::Utf8ToUtf16,
};

struct Options {
  size_t minLength = 0;
  size_t maxLength = 4;
  size_t allRoomsLength = 2;
  uint64_t sample = 0;  // 0: every input of the longest length
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::filesystem::path pluginDir = PELKAM_PLUGIN_DIR;
  size_t reportLimit = 8;
  size_t prefix = 0;  // bytes 0x41 before every input
};

[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << "exhaustive_sweep: " << problem << "\n"
            << "usage: exhaustive_sweep [--min-length 0..4] [--max-length 0..4] [--sample N]\n"
            << "                        [--threads N]\n"
            << "                        [--all-rooms-length 0..4] [--prefix 0..80]\n"
            << "                        [--plugin-dir DIR]\n"
            << "  --sample N  checks N of the longest inputs, spread over all of them,\n"
            << "              instead of every one\n"
            << "  --prefix N  puts N bytes 41 before every input (ASCII in UTF-8, the\n"
            << "              unit 0x4141 in UTF-16), so that inputs end inside the\n"
            << "              blocks of the vector paths\n";
  std::exit(2);
}

uint64_t ParseNumber(std::string_view option, const char* text) {
  if (text == nullptr) Usage(std::string(option) + " needs a value");
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') {
    Usage(std::string(option) + ": not a number: '" + text + "'");
  }
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--min-length") {
      options.minLength = ParseNumber(arg, value);
    } else if (arg == "--max-length") {
      options.maxLength = ParseNumber(arg, value);
      if (options.maxLength > kMaxLength) Usage("--max-length is at most 4");
    } else if (arg == "--all-rooms-length") {
      options.allRoomsLength = ParseNumber(arg, value);
    } else if (arg == "--sample") {
      options.sample = ParseNumber(arg, value);
    } else if (arg == "--threads") {
      options.threads = static_cast<unsigned>(ParseNumber(arg, value));
      if (options.threads == 0) Usage("--threads must be at least 1");
    } else if (arg == "--prefix") {
      options.prefix = ParseNumber(arg, value);
    } else if (arg == "--plugin-dir") {
      if (value == nullptr) Usage("--plugin-dir needs a value");
      options.pluginDir = value;
    } else {
      Usage("unknown option '" + std::string(arg) + "'");
    }
    ++i;
  }
  if (options.minLength > options.maxLength) Usage("--min-length is above --max-length");
  if (options.prefix + options.maxLength > Geometry<true>::kInputWindow) {
    Usage("--prefix and --max-length come to more than 80 bytes");
  }
  return options;
}

// What a caller sees of one call. The output room ends at the end of a
// fixed window whose bytes before it hold the canary too, so a write before
// the output cursor shows as well as one behind the written bytes.
struct Observed {
  int32_t result;
  size_t consumed;
  size_t inputCount;
  size_t written;
  size_t outputCount;
  size_t windowSize;
  uint8_t window[kWindow];
};

// Compares fixed-size windows as words: a library call per comparison would
// cost more than the conversions themselves.
template <size_t kSize>
[[gnu::always_inline]] inline bool SameBytes(const uint8_t* a, const uint8_t* b) {
  static_assert(kSize % 4 == 0);
  uint32_t differ = 0;
  for (size_t i = 0; i < kSize; i += 4) {
    uint32_t x;
    uint32_t y;
    std::memcpy(&x, a + i, 4);
    std::memcpy(&y, b + i, 4);
    differ |= x ^ y;
  }
  return differ == 0;
}

// Without branches: the sweep's time goes mostly into these comparisons.
template <size_t kWindowSize>
[[gnu::always_inline]] inline bool Same(const Observed& a, const Observed& b) {
  const uint64_t differ = static_cast<uint64_t>(static_cast<uint32_t>(a.result ^ b.result)) |
                          (a.consumed ^ b.consumed) | (a.inputCount ^ b.inputCount) |
                          (a.written ^ b.written) | (a.outputCount ^ b.outputCount);
  return (differ == 0) & SameBytes<kWindowSize>(a.window, b.window);
}

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char digits[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += digits;
  }
  return text.empty() ? "(empty)" : text;
}

std::string Describe(const Observed& o, size_t room) {
  return "result " + std::to_string(o.result) + ", consumed " + std::to_string(o.consumed) +
         ", input count " + std::to_string(o.inputCount) + ", wrote " + std::to_string(o.written) +
         ", output count " + std::to_string(o.outputCount) + ", room bytes [" +
         Hex(o.window + o.windowSize - room, room) + "]";
}

// Pages for one worker: an input page and an output page, each followed by
// an inaccessible one.
class GuardedPages {
 public:
  GuardedPages() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* base =
        mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap of the guard pages failed");
    base_ = static_cast<uint8_t*>(base);
    if (mprotect(base_ + page_, page_, PROT_NONE) != 0 ||
        mprotect(base_ + 3 * page_, page_, PROT_NONE) != 0) {
      throw std::runtime_error("mprotect of the guard pages failed");
    }
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;
  ~GuardedPages() { munmap(base_, 4 * page_); }

  // The last bytes before each guard page.
  template <typename G>
  uint8_t* InputWindow() const {
    return base_ + page_ - G::kInputWindow;
  }
  template <typename G>
  uint8_t* OutputWindow() const {
    return base_ + 3 * page_ - G::kWindow;
  }

 private:
  size_t page_;
  uint8_t* base_ = nullptr;
};

struct Target {
  const Export* exported;
  Pelkam_Charset_ConversionFunction* plugin;
  std::string name;
};

struct Mismatch {
  std::string text;
};

class Sweep {
 public:
  Sweep(const Options& options, std::vector<Target> targets)
      : options_(options), targets_(std::move(targets)) {}

  // Checks the inputs of one length whose numbers are given by `InputAt`.
  void RunLength(size_t length, uint64_t inputs) {
    length_ = length;
    inputs_ = inputs;
    next_.store(0);
    std::vector<std::thread> workers;
    const unsigned threads = static_cast<unsigned>(
        std::min<uint64_t>(options_.threads, std::max<uint64_t>(1, inputs / 4096)));
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([this, length] {
        switch (length) {
          case 0:
            return Work<0>();
          case 1:
            return Work<1>();
          case 2:
            return Work<2>();
          case 3:
            return Work<3>();
          default:
            return Work<4>();
        }
      });
    }
    for (std::thread& w : workers) w.join();
    checkedPerExport_ += inputs;
  }

  uint64_t checkedPerExport() const { return checkedPerExport_; }
  uint64_t calls() const { return calls_.load(); }
  uint64_t mismatches() const { return mismatches_.load(); }
  uint64_t mismatchesOf(size_t target) const { return perTarget_[target].load(); }
  const std::vector<Mismatch>& reported() const { return reported_; }

 private:
  static constexpr uint64_t kChunk = 1 << 16;

  // The n-th input of the current length: every value when not sampling,
  // else an odd multiple, which visits distinct inputs spread over all.
  template <size_t kLength>
  static uint64_t InputAt(uint64_t n, bool sampled) {
    constexpr uint64_t kMask = (uint64_t{1} << (8 * kLength)) - 1;
    return sampled ? (n * 0x9E3779B97F4A7C15ull) & kMask : n;
  }

  // The length is a constant of each instance, so that the compiler can fold
  // it into the inlined model.
  template <size_t kLength>
  void Work() {
    if (options_.prefix == 0) return Work<kLength, Geometry<false>>();
    return Work<kLength, Geometry<true>>();
  }

  template <size_t kLength, typename G>
  void Work() {
    GuardedPages pages;
    const bool sampled = inputs_ != uint64_t{1} << (8 * kLength);
    const bool allRooms = kLength <= options_.allRoomsLength;
    // The window holds zeros, then the prefix, then the input of the call.
    uint8_t window[G::kInputWindow] = {};
    std::memset(window + G::kInputWindow - kLength - options_.prefix, 0x41, options_.prefix);
    uint64_t calls = 0;
    for (;;) {
      const uint64_t begin = next_.fetch_add(kChunk);
      if (begin >= inputs_) break;
      const uint64_t end = std::min(inputs_, begin + kChunk);
      for (uint64_t n = begin; n < end; ++n) {
        const uint64_t value = InputAt<kLength>(n, sampled);
        for (size_t i = 0; i < kLength; ++i) {
          window[G::kInputWindow - kLength + i] =
              static_cast<uint8_t>(value >> (8 * (kLength - 1 - i)));
        }
        calls += allRooms ? CheckInput<kLength, G, true>(pages, window)
                          : CheckInput<kLength, G, false>(pages, window);
      }
    }
    calls_ += calls;
  }

  template <size_t kLength, typename G, bool kAllRooms>
  uint64_t CheckInput(const GuardedPages& pages, const uint8_t* window) {
    std::memcpy(pages.InputWindow<G>(), window, G::kInputWindow);
    [&]<size_t... kExport>(std::index_sequence<kExport...>) {
      if constexpr (kAllRooms) {
        (CheckEveryRoom<kExport, kLength, G>(pages, window), ...);
      } else {
        (CheckCall<kExport, kLength, G>(pages, window, G::kRoom), ...);
      }
    }
    (std::make_index_sequence<kExportCount>{});
    return kAllRooms ? kExportCount * (G::kRoom + 1) : kExportCount;
  }

  template <size_t kExport, size_t kLength, typename G>
  void CheckEveryRoom(const GuardedPages& pages, const uint8_t* window) {
    for (size_t room = 0; room <= G::kRoom; ++room) {
      CheckCall<kExport, kLength, G>(pages, window, room);
    }
  }

  template <size_t kExport, size_t kLength, typename G>
  [[gnu::always_inline]] void CheckCall(const GuardedPages& pages, const uint8_t* window,
                                        size_t room) {
    const size_t length = kLength + options_.prefix;
    Observed expected;
    expected.windowSize = G::kWindow;
    std::memset(expected.window, kCanary, G::kWindow);
    Call(kInlineModels[kExport], window + G::kInputWindow - length, length,
         expected.window + G::kWindow - room, room, expected);

    uint8_t* input = pages.InputWindow<G>();
    uint8_t* output = pages.OutputWindow<G>();
    std::memset(output, kCanary, G::kWindow);
    Observed actual;
    actual.windowSize = G::kWindow;
    Call(targets_[kExport].plugin, input + G::kInputWindow - length, length,
         output + G::kWindow - room, room, actual);
    std::memcpy(actual.window, output, G::kWindow);
    const bool inputIntact = SameBytes<G::kInputWindow>(input, window);
    if (Same<G::kWindow>(actual, expected) && inputIntact) [[likely]]
      return;
    Report(kExport, input, window, G::kInputWindow, length, room, actual, expected);
  }

  [[gnu::noinline, gnu::cold]] void Report(size_t t, uint8_t* input, const uint8_t* window,
                                           size_t windowSize, size_t length, size_t room,
                                           const Observed& actual, const Observed& expected) {
    const bool inputIntact = std::memcmp(input, window, windowSize) == 0;
    std::memcpy(input, window, windowSize);
    ++perTarget_[t];
    if (++mismatches_ > options_.reportLimit) return;
    const uint8_t* bytes = window + windowSize - length;
    std::string text = targets_[t].name + " of [" + Hex(bytes, length) + "] with room " +
                       std::to_string(room) + ":\n    plug-in " + Describe(actual, room) +
                       "\n    model   " + Describe(expected, room);
    if (!inputIntact) text += "\n    and the plug-in wrote into its input";
    if (std::memcmp(actual.window, expected.window, actual.windowSize - room) != 0) {
      text += "\n    and the plug-in wrote before its output cursor";
    }
    std::lock_guard lock(reportMutex_);
    reported_.push_back({std::move(text)});
  }

  [[gnu::always_inline]] static void Call(Pelkam_Charset_ConversionFunction* fn,
                                          const uint8_t* input, size_t length, uint8_t* output,
                                          size_t room, Observed& seen) {
    const uint8_t* inputCursor = input;
    size_t inputCount = length;
    uint8_t* outputCursor = output;
    size_t outputCount = room;
    seen.result = fn(&inputCursor, &inputCount, &outputCursor, &outputCount);
    seen.consumed = static_cast<size_t>(inputCursor - input);
    seen.inputCount = inputCount;
    seen.written = static_cast<size_t>(outputCursor - output);
    seen.outputCount = outputCount;
  }

  const Options& options_;
  std::vector<Target> targets_;
  size_t length_ = 0;
  uint64_t inputs_ = 0;
  std::atomic<uint64_t> next_{0};
  std::atomic<uint64_t> calls_{0};
  std::atomic<uint64_t> mismatches_{0};
  std::atomic<uint64_t> perTarget_[kExportCount] = {};
  uint64_t checkedPerExport_ = 0;
  std::mutex reportMutex_;
  std::vector<Mismatch> reported_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);

  std::vector<pelkam::host::CharsetPlugin> plugins;
  std::vector<Target> targets;
  try {
    for (const Export& e : kExports) {
      auto open = std::find_if(plugins.begin(), plugins.end(),
                               [&](const auto& p) { return p.charset() == e.charset; });
      if (open == plugins.end()) {
        plugins.push_back(pelkam::host::CharsetPlugin::Open(
            options.pluginDir / pelkam::host::PluginFileName(e.charset), e.charset));
        open = plugins.end() - 1;
      }
      const auto direction =
          e.toUtf8 ? pelkam::host::Direction::ToUtf8 : pelkam::host::Direction::FromUtf8;
      targets.push_back(
          {&e, open->function(direction), pelkam::host::ExportName(e.charset, direction)});
    }
  } catch (const std::exception& error) {
    std::cerr << "exhaustive_sweep: " << error.what() << "\n";
    return 2;
  }

  constexpr std::pair<std::string_view, bool> kInlineOrder[kExportCount] = {
      {"UTF-16BE", true},  {"UTF-16BE", false}, {"UTF-16LE", true},
      {"UTF-16LE", false}, {"UTF-16", true},    {"UTF-16", false}};
  for (size_t t = 0; t < kExportCount; ++t) {
    if (kExports.size() != kExportCount || kExports[t].charset != kInlineOrder[t].first ||
        kExports[t].toUtf8 != kInlineOrder[t].second) {
      std::cerr << "exhaustive_sweep: the model's table of exports changed its order\n";
      return 2;
    }
  }

  const auto start = std::chrono::steady_clock::now();
  Sweep sweep(options, std::move(targets));
  for (size_t length = options.minLength; length <= options.maxLength; ++length) {
    const uint64_t all = uint64_t{1} << (8 * length);
    const bool sampled = length == options.maxLength && options.sample != 0 && options.sample < all;
    const uint64_t inputs = sampled ? options.sample : all;
    const auto lengthStart = std::chrono::steady_clock::now();
    sweep.RunLength(length, inputs);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - lengthStart;
    std::printf("  %zu-byte inputs: %llu%s, %.1f s\n", length,
                static_cast<unsigned long long>(inputs), sampled ? " (sampled)" : "", took.count());
    std::fflush(stdout);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  std::printf(
      "inputs checked per export: %llu (lengths %zu to %zu%s%s); every room 0..%zu for"
      " lengths up to %zu\n",
      static_cast<unsigned long long>(sweep.checkedPerExport()), options.minLength,
      options.maxLength, options.sample != 0 ? ", longest sampled" : "",
      options.prefix != 0 ? (", behind " + std::to_string(options.prefix) + " bytes 41").c_str()
                          : "",
      options.prefix != 0 ? Geometry<true>::kRoom : kRoom, options.allRoomsLength);
  for (size_t t = 0; t < kExports.size(); ++t) {
    std::printf("  %-34s mismatches %llu\n",
                pelkam::host::ExportName(kExports[t].charset,
                                         kExports[t].toUtf8 ? pelkam::host::Direction::ToUtf8
                                                            : pelkam::host::Direction::FromUtf8)
                    .c_str(),
                static_cast<unsigned long long>(sweep.mismatchesOf(t)));
  }
  std::printf("calls compared: %llu, threads %u, %.1f s\n",
              static_cast<unsigned long long>(sweep.calls()), options.threads, took.count());
  if (sweep.mismatches() == 0) {
    std::printf("no mismatches\n");
    return 0;
  }
  std::printf("MISMATCHES: %llu; the first ones:\n",
              static_cast<unsigned long long>(sweep.mismatches()));
  for (const Mismatch& m : sweep.reported()) std::printf("  %s\n", m.text.c_str());
  return 1;
}
