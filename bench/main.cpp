// SPDX-License-Identifier: MIT
// charset_bench: our plug-ins beside ICU, iconv, utf8cpp, libunistring and
// memcpy (and simdutf's kernels when built with it), on the same texts, in
// the four directions; then a summary table.
//
//   charset_bench [--corpus DIR]... [--no-corpus] [--synthetic-bytes N]
//                 [--plugins DIR] [--shuffled COPIES] [--quick] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "converters.h"
#include "inputs.h"
#include "ours.h"
#include "peers.h"
#include "shuffled.h"
#include "simdutf_peer.h"
#include "summary.h"
#include "vector_state.h"

namespace pelkam::bench {
namespace {

// Fresh input by default: the predictors have not learnt a copy before the
// others have run.
constexpr size_t kFreshCopies = 8;

// The command line after parsing. The defaults here are also spelt out in kUsage (262144 is 256 *
// 1024), so the two have to change together.
struct Options {
  // Left empty, the built-in corpus folder is used, unless defaultCorpus or quick rules it out.
  std::vector<std::filesystem::path> corpora;
  bool defaultCorpus = true;
  size_t syntheticBytes = size_t{256} * 1024;
  std::filesystem::path pluginDir = PELKAM_PLUGIN_DIR;
  size_t shuffled = kFreshCopies;  // copies of each text converted in turn
  bool quick = false;
  // Holds the program name at index 0 and the minimum time at index 1, then the caller's flags.
  // The pointers are not owned: they lead into argv or to static arrays.
  std::vector<char*> benchmarkArgs;  // what is left for Google Benchmark
};

constexpr const char* kUsage =
    "usage: charset_bench [--corpus DIR]... [--no-corpus] [--synthetic-bytes N]\n"
    "                     [--plugins DIR] [--shuffled COPIES] [--quick] [--benchmark_...]\n"
    "  --corpus DIR         measure every *.utf8.txt under DIR (default: " PELKAM_BENCH_CORPUS_DIR
    ")\n"
    "  --no-corpus          the synthetic texts only\n"
    "  --synthetic-bytes N  size of each synthetic text (default 262144)\n"
    "  --plugins DIR        where the plug-ins are (default: " PELKAM_PLUGIN_DIR
    ")\n"
    "  --shuffled COPIES    convert COPIES copies of each text in turn, each with its\n"
    "                       lines in another order, so that no input repeats\n"
    "                       before the others have run (default 8: fresh input;\n"
    "                       1: the same input again and again)\n"
    "  --quick              two small synthetic texts, 0.01 s per benchmark\n"
    "Google Benchmark's own flags follow.\n";

[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << "charset_bench: " << problem << "\n" << kUsage;
  std::exit(2);
}

// Turns the arguments into Options, or ends the program through Usage on the first one it cannot
// accept.
Options ParseOptions(int argc, char** argv) {
  Options options;
  options.benchmarkArgs.push_back(argv[0]);
  // Short runs by default: a first guess that the caller's own flag overrides.
  static char defaultMinTime[] = "--benchmark_min_time=0.1";
  // Static, because benchmarkArgs keeps pointers to these arrays after this function has returned.
  static char quickMinTime[] = "--benchmark_min_time=0.01";
  options.benchmarkArgs.push_back(defaultMinTime);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read a value as an option
    // of its own.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--corpus") {
      options.corpora.emplace_back(value());
    } else if (arg == "--no-corpus") {
      options.defaultCorpus = false;
    } else if (arg == "--synthetic-bytes") {
      std::string number = value();
      char* end = nullptr;
      unsigned long long bytes = std::strtoull(number.c_str(), &end, 10);
      // A number such as "64k" is refused because end stops at the k, and one too large for the
      // type because strtoull then returns its maximum, which is over 2^30. The empty string needs
      // its own test, as end points at the terminator there too.
      if (number.empty() || *end != '\0' || bytes < 64 || bytes > (1ull << 30)) {
        Usage("--synthetic-bytes needs a whole number from 64 to 2^30, not '" + number + "'");
      }
      options.syntheticBytes = bytes;
    } else if (arg == "--plugins") {
      options.pluginDir = value();
    } else if (arg == "--shuffled") {
      std::string number = value();
      char* end = nullptr;
      unsigned long copies = std::strtoul(number.c_str(), &end, 10);
      if (number.empty() || *end != '\0' || copies < 1 || copies > 64) {
        Usage("--shuffled needs a whole number from 1 to 64, not '" + number + "'");
      }
      options.shuffled = copies;
    } else if (arg == "--quick") {
      options.quick = true;
      // Replaces the default in place instead of appending, so a --benchmark_min_time from the
      // caller still comes later and wins, wherever --quick stands.
      options.benchmarkArgs[1] = quickMinTime;
    } else if (arg == "--help") {
      std::cout << kUsage;
      // Passed on as well, so that Google Benchmark prints the help for its own flags.
      options.benchmarkArgs.push_back(argv[i]);
    } else if (arg.starts_with("--benchmark_")) {
      options.benchmarkArgs.push_back(argv[i]);
    } else {
      Usage("unknown argument '" + arg + "'");
    }
  }
  return options;
}

// Collects the synthetic texts first, then those of each corpus folder in the order given; the
// summary's list of texts starts from this order.
std::vector<Text> ChooseTexts(const Options& options) {
  std::vector<Text> texts;
  // --quick sets its own size and ignores --synthetic-bytes.
  for (Text& text : SyntheticTexts(options.quick ? size_t{64} * 1024 : options.syntheticBytes)) {
    if (!options.quick || text.name == "synthetic/ascii" || text.name == "synthetic/emoji") {
      texts.push_back(std::move(text));
    }
  }
  std::vector<std::filesystem::path> corpora = options.corpora;
  std::string builtIn = PELKAM_BENCH_CORPUS_DIR;
  // Folders named with --corpus replace the built-in one and are read even with --quick. A
  // built-in folder that is not there is passed over, whereas a named one that cannot be opened
  // makes CorpusTexts throw.
  if (corpora.empty() && options.defaultCorpus && !options.quick && !builtIn.empty() &&
      std::filesystem::is_directory(builtIn)) {
    corpora.emplace_back(builtIn);
  }
  // Messages go to stderr, apart from the summary table on stdout.
  std::cerr << "charset_bench: texts: the synthetic ones";
  for (const auto& folder : corpora) std::cerr << ", those under " << folder.string();
  std::cerr << "\n";
  for (const auto& folder : corpora) {
    std::vector<Text> found = CorpusTexts(folder);
    if (found.empty()) std::cerr << "charset_bench: no .utf8.txt file under " << folder << "\n";
    for (Text& text : found) texts.push_back(std::move(text));
  }
  return texts;
}

// Where two outputs first part, for the report of a peer that differs.
std::string Difference(const std::vector<uint8_t>& ours, std::span<const uint8_t> theirs) {
  // When one output is the beginning of the other, this ends at the shorter length: 8 bytes that
  // match the first 8 of our 10 give a first difference at byte 8.
  size_t at = 0;
  while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
  return "differs: " + std::to_string(theirs.size()) + " bytes where ours wrote " +
         std::to_string(ours.size()) + ", first difference at output byte " + std::to_string(at);
}

// One benchmark to be run. The inputs are shared by all converters of the same text and direction,
// so the copies exist once in memory however many converters read them.
struct Measured {
  std::string name;  // the benchmark's name
  Converter converter;
  // The text's copies, all of one length, converted in turn.
  std::shared_ptr<const std::vector<std::vector<uint8_t>>> inputs;
  // Size of the output buffer, from AmpleRoom for the length that all the copies have.
  size_t room;
};

// The library may call this several times for one benchmark while it looks for an iteration count;
// each call starts again at the first copy. Errors are not looked at in the loop, because Run has
// already tried each checked converter on the first copy.
void Measure(benchmark::State& state, const Measured& measured) {
  std::vector<uint8_t> output(measured.room, 0);  // touched now, not in the loop
  const std::vector<std::vector<uint8_t>>& inputs = *measured.inputs;
  size_t next = 0;
  // A 256- or 512-bit kernel timed before may have left the upper state dirty.
  ClearUpperVectorState();
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    Outcome outcome = measured.converter.convert(inputs[next], output);
    // A comparison instead of a remainder keeps a division out of the timed loop.
    next = next + 1 == inputs.size() ? 0 : next + 1;
    // Together these two make the compiler treat the result and the output bytes as used, so it
    // cannot drop the conversion or its stores.
    benchmark::DoNotOptimize(outcome.written);
    benchmark::ClobberMemory();
  }
  // The first copy's length stands for all, since shuffling lines does not change the size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(inputs[0].size()));
}

// Leaves out, with one message each, the texts that are not UTF-8.
std::vector<Text> Utf8Only(std::vector<Text> texts, const std::filesystem::path& pluginDir) {
  // Index 0 is the one-call converter; see the order in OurConverters.
  Converter check = OurConverters(pluginDir, Direction::Utf8ToUtf16LE)[0];
  std::vector<Text> valid;
  for (Text& text : texts) {
    std::vector<uint8_t> utf16(AmpleRoom(Direction::Utf8ToUtf16LE, text.utf8.size()));
    Outcome outcome = check.convert(text.utf8, utf16);
    // Filtering here matters because Run throws when our converter fails on a text, so a single
    // bad corpus file would otherwise end the whole benchmark.
    if (outcome.error.empty()) {
      valid.push_back(std::move(text));
    } else {
      std::cerr << "charset_bench: " << (text.file.empty() ? text.name : text.file.string())
                << " left out, not UTF-8: " << outcome.error << "\n";
    }
  }
  return valid;
}

// Works in three stages: it prepares the inputs and checks every converter's output, then
// registers and runs the benchmarks, then prints the summary. Timing starts only when all checks
// are done, so a converter with wrong output never gets a figure.
int Run(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  std::vector<Text> texts = Utf8Only(ChooseTexts(options), options.pluginDir);
  SummaryInput summary;
  std::vector<Measured> measured;
  bool anyDiffers = false;

  for (Direction direction : kDirections) {
    // Ours must come first: converters[0] makes the reference that the others are compared with.
    std::vector<Converter> converters = OurConverters(options.pluginDir, direction);
    for (Converter& peer : SimdutfConverters(direction)) converters.push_back(std::move(peer));
    for (Converter& peer : PeerConverters(direction)) converters.push_back(std::move(peer));
    // The names are taken once, from the first direction.
    if (summary.converters.empty()) {
      for (const Converter& converter : converters) summary.converters.push_back(converter.name);
    }
    // The UTF-16 inputs are made from the UTF-8 texts by our own plug-ins.
    std::vector<Converter> encoder =
        OurConverters(options.pluginDir,
                      BigEndian(direction) ? Direction::Utf8ToUtf16BE : Direction::Utf8ToUtf16LE);

    for (const Text& text : texts) {
      const uint8_t lineFeed = 0x0A;
      auto inputs = std::make_shared<std::vector<std::vector<uint8_t>>>(
          ShuffledCopies(text.utf8, std::span(&lineFeed, 1), 0, options.shuffled));
      if (!FromUtf8(direction)) {
        // UTF-16 of lines in another order is the lines' UTF-16 in that order.
        for (std::vector<uint8_t>& version : *inputs) {
          std::vector<uint8_t> utf16(AmpleRoom(Direction::Utf8ToUtf16LE, version.size()));
          Outcome encoded = encoder[0].convert(version, utf16);
          if (!encoded.error.empty()) throw std::runtime_error(text.name + ": " + encoded.error);
          // Cuts off the unused room, so that the size of a version is exactly its input length.
          utf16.resize(encoded.written);
          version = std::move(utf16);
        }
      }
      // Checked on the text as it is; its copies hold the same characters.
      const std::vector<uint8_t>& input = inputs->front();
      size_t room = AmpleRoom(direction, input.size());
      std::string prefix = std::string(DirectionName(direction)) + "/" + text.name + "/";
      std::vector<uint8_t> reference(room);
      Outcome ours = converters[0].convert(input, reference);
      // Without a reference nothing can be compared, so this ends the run instead of leaving out
      // one benchmark.
      if (!ours.error.empty()) throw std::runtime_error(prefix + "ours: " + ours.error);
      reference.resize(ours.written);
      // Only in the first direction, so each text is listed once and not four times.
      if (direction == kDirections[0]) summary.texts.push_back(text.name);

      for (const Converter& converter : converters) {
        std::string name = prefix + converter.name;
        if (converter.checked) {
          std::vector<uint8_t> output(room);
          Outcome outcome = converter.convert(input, output);
          std::string problem;
          if (!outcome.error.empty()) {
            problem = "failed: " + outcome.error;
            // Kept under the full benchmark name, so the summary can tell why there is no figure
            // for it.
            summary.notTimed[name] = "failed";
          } else if (outcome.written != reference.size() ||
                     !std::equal(reference.begin(), reference.end(), output.begin())) {
            problem =
                Difference(reference, std::span(output).first(std::min(outcome.written, room)));
            summary.notTimed[name] = "differs";
          }
          if (!problem.empty()) {
            std::cerr << "charset_bench: not timed: " << name << " " << problem << "\n";
            // Only a failure or difference of our own converters changes the exit code; a peer
            // that differs is reported and left untimed.
            anyDiffers |= converter.name.starts_with("ours");
            continue;
          }
        }
        measured.push_back({name, converter, inputs, room});
      }
    }
  }

  // Registration waits until measured is complete: each lambda keeps a reference to its element,
  // and a push_back that reallocates the vector would leave it dangling.
  for (const Measured& entry : measured) {
    benchmark::RegisterBenchmark(entry.name.c_str(), [&entry](benchmark::State& state) {
      Measure(state, entry);
    })->Unit(benchmark::kMicrosecond);
  }
  // Counted before the null pointer is added, as argc does not count the terminator of argv.
  int benchmarkArgc = static_cast<int>(options.benchmarkArgs.size());
  options.benchmarkArgs.push_back(nullptr);
  benchmark::Initialize(&benchmarkArgc, options.benchmarkArgs.data());
  CollectingReporter reporter;
  // The reporter passed here takes the place of the library's default display, and it has the
  // speeds only once this returns.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  summary.bytesPerSecond = reporter.bytesPerSecond();
  summary.copies = options.shuffled;
  PrintSummary(std::cout, summary);
  // Tested after the summary, so the table is printed even when the run counts as failed.
  if (anyDiffers) {
    std::cerr << "charset_bench: our one-call and chunked outputs differ (see above)\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace pelkam::bench

// Exits with 1 for an exception or differing outputs of ours; a wrong command line exits with 2
// from Usage.
int main(int argc, char** argv) {
  try {
    return pelkam::bench::Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "charset_bench: " << e.what() << "\n";
    return 1;
  }
}
