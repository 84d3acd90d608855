// SPDX-License-Identifier: MIT
// Ill-formed input skipped (-c, --invalid=skip) or replaced
// (--invalid=replace): what comes out, what standard error says, the exit
// status, at every buffer size, across buffers and across files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "cli_fixture.h"
#include "cli_paths.h"

namespace pelkam::test {
namespace {

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Repeated(const Bytes& unit, size_t times) {
  Bytes bytes;
  for (size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

// Stands for a U+FFFD that replaces an ill-formed sequence ("?" in tables),
// as against one that was in the input.
constexpr uint32_t kReplaced = 0x110000;

// Code points in the form of `charset` (UTF-16 output leads with FF FE).
Bytes Encode(const std::vector<uint32_t>& cps, const std::string& charset) {
  Bytes bytes = charset == "UTF-16" && !cps.empty() ? Hex("FFFE") : Bytes();
  for (uint32_t cp : cps) {
    if (cp == kReplaced) cp = 0xFFFD;
    const Bytes one = charset == "UTF-8"      ? EncodeUtf8(cp)
                      : charset == "UTF-16BE" ? EncodeUtf16BE(cp)
                                              : SwapUnits(EncodeUtf16BE(cp));
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

std::vector<uint32_t> WithoutReplacements(std::vector<uint32_t> cps) {
  std::erase(cps, kReplaced);
  return cps;
}

std::string Report(const std::string& name, size_t count, uint64_t first, bool replaced) {
  if (count == 0) return "";
  return "charset-convert: " + name + ": " + std::to_string(count) + " ill-formed sequence" +
         (count == 1 ? "" : "s") + (replaced ? " replaced by U+FFFD" : " left out") +
         (count == 1 ? ", at byte " : ", the first at byte ") + std::to_string(first) + "\n";
}

// One decoder case: the input and the code points that replacement gives
// (kReplaced for each sequence replaced; skipping drops them).
struct Vector {
  std::string name;
  std::string from, to;
  Bytes input;
  std::vector<uint32_t> replaced;
  uint64_t firstOffset = 0;
  // For a well-formed vector: the plug-in's output, which every mode gives.
  std::optional<Bytes> wellFormedOutput;

  size_t Sequences() const { return replaced.size() - WithoutReplacements(replaced).size(); }
};

void PrintTo(const Vector& v, std::ostream* os) {
  *os << v.name << ": " << v.from << " -> " << v.to << " [" << ToHex(v.input) << "]";
}

std::vector<uint32_t> CodePoints(const std::string& hexWords) {
  std::vector<uint32_t> cps;
  std::istringstream words(hexWords);
  for (std::string word; words >> word;) {
    cps.push_back(word == "?" ? kReplaced : std::stoul(word, nullptr, 16));
  }
  return cps;
}

// What replacement gives for the test file's fatal cases, where it gives
// only "error": each byte that starts no well-formed character, or is not
// the next byte one allows, is a sequence of its own.
const std::map<std::string, std::string>& FatalCaseReplacements() {
  static const std::map<std::string, std::string> table = {
      {"FF", "?"},
      {"C0", "?"},
      {"E0", "?"},
      {"C0 00", "? 0"},
      {"C0 C0", "? ?"},
      {"E0 00", "? 0"},
      {"E0 C0", "? ?"},
      {"E0 80 00", "? ? 0"},
      {"E0 80 C0", "? ? ?"},
      {"FC 80 80 80 80 80", "? ? ? ? ? ?"},
      {"FE 80 80 80 80 80", "? ? ? ? ? ?"},
      {"C0 80", "? ?"},
      {"E0 80 80", "? ? ?"},
      {"F0 80 80 80", "? ? ? ?"},
      {"F8 80 80 80 80", "? ? ? ? ?"},
      {"C1 BF", "? ?"},
      {"E0 81 BF", "? ? ?"},
      {"F0 80 81 BF", "? ? ? ?"},
      {"F8 80 80 81 BF", "? ? ? ? ?"},
      {"FC 80 80 80 81 BF", "? ? ? ? ? ?"},
      {"E0 9F BF", "? ? ?"},
      {"F0 80 9F BF", "? ? ? ?"},
      {"F8 80 80 9F BF", "? ? ? ? ?"},
      {"FC 80 80 80 9F BF", "? ? ? ? ? ?"},
      {"F0 8F BF BF", "? ? ? ?"},
      {"F8 80 8F BF BF", "? ? ? ? ?"},
      {"FC 80 80 8F BF BF", "? ? ? ? ? ?"},
      {"F8 84 8F BF BF", "? ? ? ? ?"},
      {"FC 80 84 8F BF BF", "? ? ? ? ? ?"},
      {"ED A0 80", "? ? ?"},
      {"ED B0 80", "? ? ?"},
      {"ED A0 80 ED B0 80", "? ? ? ? ? ?"},
      {"00", "?"},
  };
  return table;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// The web-platform-tests decoder vectors: a valid row converts as the
// plug-in does (output_hex), a row whose expectation lists code points
// ("U+FFFD U+0000; fatal: error") gives those, and a fatal-only row gives
// what FatalCaseReplacements says.
std::vector<Vector> WptVectors() {
  std::vector<Vector> vectors;
  std::ifstream file(std::filesystem::path(kCliTestDataDir) / "wpt-encoding-vectors.tsv");
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#' || line.starts_with("wpt_file")) continue;
    const std::vector<std::string> f = Split(line);
    if (f.size() < 8) continue;
    const std::string& expects = f[2];
    const std::string& exported = f[3];
    Vector v;
    v.name = f[1];
    const std::string charset = exported.substr(0, exported.find('_', 4));  // "UTF_16LE"
    std::string name = charset;
    for (char& c : name) c = c == '_' ? '-' : c;
    const bool toUtf8 = exported.ends_with("_ToUTF8");
    v.from = toUtf8 ? name : "UTF-8";
    v.to = toUtf8 ? "UTF-8" : name;
    v.input = Hex(f[4]);
    v.firstOffset = std::stoull(f[6]);
    if (f[5] == "0") {
      v.wellFormedOutput = Hex(f[7] == "-" ? "" : f[7]);
    } else if (expects.starts_with("U+")) {
      std::string words = expects.substr(0, expects.find(';'));
      for (size_t at = words.find("U+"); at != std::string::npos; at = words.find("U+")) {
        words.erase(at, 2);
      }
      v.replaced = CodePoints(words);
      std::replace(v.replaced.begin(), v.replaced.end(), uint32_t{0xFFFD}, kReplaced);
    } else {
      const auto found = FatalCaseReplacements().find(f[4]);
      if (found == FatalCaseReplacements().end()) {
        ADD_FAILURE() << "no replacement known for " << v.name << " [" << f[4] << "]";
        continue;
      }
      v.replaced = CodePoints(found->second);
    }
    vectors.push_back(v);
  }
  return vectors;
}

struct Mode {
  std::vector<std::string> args;
  bool replaced;
};

const std::vector<Mode>& Modes() {
  // -c is --invalid=skip (CliUsage.OptionSpellings shows it).
  static const std::vector<Mode> modes = {{{"--invalid=replace"}, true},
                                          {{"--invalid=skip"}, false}};
  return modes;
}

void ExpectConverted(const Vector& v, const Mode& mode, const std::string& size) {
  std::vector<std::string> args = mode.args;
  args.insert(args.end(), {"-f", v.from, "-t", v.to});
  const ProgramRun run = RunCli(args, size, v.input);
  const std::vector<uint32_t> cps = mode.replaced ? v.replaced : WithoutReplacements(v.replaced);
  EXPECT_EQ(run.out, v.wellFormedOutput ? *v.wellFormedOutput : Encode(cps, v.to));
  EXPECT_EQ(run.err, Report("<stdin>", v.Sequences(), v.firstOffset, mode.replaced));
  EXPECT_EQ(run.status, v.Sequences() > 0 && !mode.replaced ? 1 : 0);
}

// Runs each group of vectors with the same charsets as the files of one
// run; where that run differs from what the vectors expect, each one again
// on its own, to say which.
void ExpectConvertedAsFiles(const std::vector<const Vector*>& vectors, const Mode& mode,
                            const std::string& size, const std::filesystem::path& dir) {
  std::map<std::pair<std::string, std::string>, std::vector<const Vector*>> groups;
  for (const Vector* v : vectors) groups[{v->from, v->to}].push_back(v);
  for (const auto& [charsets, group] : groups) {
    std::vector<std::string> args = mode.args;
    args.insert(args.end(), {"-f", charsets.first, "-t", charsets.second});
    Bytes expected;
    std::string messages;
    bool leftOut = false;
    for (size_t i = 0; i < group.size(); ++i) {
      const Vector& v = *group[i];
      const std::string file = (dir / std::to_string(i)).string();
      WriteFileBytes(file, v.input);
      args.push_back(file);
      const std::vector<uint32_t> cps =
          mode.replaced ? v.replaced : WithoutReplacements(v.replaced);
      expected = Concat(expected, v.wellFormedOutput ? *v.wellFormedOutput : Encode(cps, v.to));
      messages += Report(file, v.Sequences(), v.firstOffset, mode.replaced);
      leftOut = leftOut || (v.Sequences() > 0 && !mode.replaced);
    }
    const ProgramRun run = RunCli(args, size);
    if (run.out == expected && run.err == messages && run.status == (leftOut ? 1 : 0)) continue;
    ADD_FAILURE() << charsets.first << " -> " << charsets.second << " " << mode.args[0]
                  << " at --buffer-size " << (size.empty() ? "default" : size) << ":\n"
                  << run.err;
    for (const Vector* v : group) {
      SCOPED_TRACE(testing::PrintToString(*v));
      ExpectConverted(*v, mode, size);
    }
  }
}

class CliIllFormedWpt : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    vectors_ = WptVectors();
    if (vectors_.empty()) {
      GTEST_SKIP() << "public test data not found: " << kCliTestDataDir
                   << "/wpt-encoding-vectors.tsv";
    }
  }
  std::vector<Vector> vectors_;
};

// Each vector as a whole text (a file of its own).
TEST_F(CliIllFormedWpt, EachVectorGivesTheExpectedColumn) {
  std::vector<const Vector*> all;
  for (const Vector& v : vectors_) all.push_back(&v);
  for (const Mode& mode : Modes()) ExpectConvertedAsFiles(all, mode, "", Scratch(""));
}

// All vectors of one input charset in one text, each behind a '|', so that
// at buffer sizes 1 to 7 every sequence is cut by a buffer boundary
// somewhere; every size gives the same bytes as the default.
TEST_F(CliIllFormedWpt, RunTogetherAtEveryBufferSize) {
  for (const std::string from : {"UTF-8", "UTF-16LE"}) {
    Vector all{"all", from, from == "UTF-8" ? "UTF-16BE" : "UTF-8", {}, {}, 0, std::nullopt};
    const Bytes separator = from == "UTF-8" ? Hex("7C") : Hex("7C00");
    std::vector<const Vector*> chosen;
    for (const Vector& v : vectors_) {
      if (v.from == from && !v.wellFormedOutput && v.input.size() % separator.size() == 0) {
        chosen.push_back(&v);
      }
    }
    // An odd byte of UTF-16 can only come last.
    for (const Vector& v : vectors_) {
      if (v.from == from && !v.wellFormedOutput && v.input.size() % separator.size() != 0) {
        chosen.push_back(&v);
      }
    }
    ASSERT_GT(chosen.size(), 1u);
    for (const Vector* v : chosen) {
      if (all.Sequences() == 0) all.firstOffset = all.input.size() + v->firstOffset;
      all.input = Concat(all.input, v->input);
      all.replaced.insert(all.replaced.end(), v->replaced.begin(), v->replaced.end());
      if (v != chosen.back()) {
        all.input = Concat(all.input, separator);
        all.replaced.push_back('|');
      }
    }
    for (const std::string& size : BufferSizes()) {
      SCOPED_TRACE(from + " at --buffer-size " + (size.empty() ? "default" : size));
      for (const Mode& mode : Modes()) ExpectConverted(all, mode, size);
    }
  }
}

Vector Case(std::string from, std::string to, const char* input, const char* replaced,
            uint64_t first) {
  return Vector{input, std::move(from), std::move(to), Hex(input), CodePoints(replaced),
                first, std::nullopt};
}

// Beyond the vectors: sequences whose maximal subpart is longer than a byte,
// UTF-16 cut off in every way, marks, and routes through UTF-8.
const std::vector<Vector>& ExtraCases() {
  static const std::vector<Vector> cases = {
      Case("UTF-8", "UTF-16LE", "E2 82 41", "? 41", 0),
      Case("UTF-8", "UTF-16LE", "41 E2 82", "41 ?", 1),
      Case("UTF-8", "UTF-16LE", "F0 9F 98", "?", 0),
      Case("UTF-8", "UTF-16LE", "F0 9F 98 41", "? 41", 0),
      Case("UTF-8", "UTF-16LE", "F4 8F BF 41", "? 41", 0),
      Case("UTF-8", "UTF-16LE", "F4 90 80 80", "? ? ? ?", 0),
      Case("UTF-8", "UTF-16LE", "ED 9F 41", "? 41", 0),
      Case("UTF-8", "UTF-16LE", "E1 80 E2 82 AC", "? 20AC", 0),
      Case("UTF-8", "UTF-16LE", "F1 80 80 C0 80", "? ? ?", 0),
      Case("UTF-8", "UTF-16LE", "80 BF F5 80", "? ? ? ?", 0),
      Case("UTF-8", "UTF-16LE", "EF BF BD FF", "FFFD ?", 3),
      // A mark is owed to the text's first character, whatever came before.
      Case("UTF-8", "UTF-16", "FF 41", "? 41", 0),
      Case("UTF-8", "UTF-16", "41 C3", "41 ?", 1),
      Case("UTF-8", "UTF-8", "C0 41 C3 A9", "? 41 E9", 0),
      Case("UTF-8", "UTF-8", "41 F0 90 80", "41 ?", 1),
      Case("UTF-16BE", "UTF-8", "D83D D83D DE00", "? 1F600", 0),
      Case("UTF-16BE", "UTF-8", "DC00 0041", "? 41", 0),
      Case("UTF-16BE", "UTF-8", "0041 D83D 00", "41 ?", 2),
      Case("UTF-16BE", "UTF-8", "0041 D83D", "41 ?", 2),
      Case("UTF-16BE", "UTF-8", "0041 00", "41 ?", 2),
      Case("UTF-16LE", "UTF-8", "3DD8 4100 00DC", "? 41 ?", 0),
      // The mark, and the order it chose, behind or before a bad unit.
      Case("UTF-16", "UTF-8", "FEFF D83D", "?", 2),
      Case("UTF-16", "UTF-8", "FEFF 00", "?", 2),
      Case("UTF-16", "UTF-8", "FEFF DC00 0041", "? 41", 2),
      Case("UTF-16", "UTF-8", "FFFE 00DC 4100", "? 41", 2),
      // Left out at the start, the mark's place is gone: FF FE is a character.
      Case("UTF-16", "UTF-8", "00DC FFFE 4100", "? FEFF 41", 0),
      // Through UTF-8 between the two forms of UTF-16.
      Case("UTF-16LE", "UTF-16BE", "00DC 4100", "? 41", 0),
      Case("UTF-16BE", "UTF-16", "0041 D800", "41 ?", 2),
      Case("UTF-16", "UTF-16LE", "FEFF 0041 DFFF", "41 ?", 4),
      Case("UTF-16", "UTF-16", "FFFE 00D8 4100", "? 41", 2),
  };
  return cases;
}

class CliIllFormedCases : public CliTest {};

TEST_F(CliIllFormedCases, AtEveryBufferSize) {
  std::vector<const Vector*> all;
  for (const Vector& v : ExtraCases()) all.push_back(&v);
  for (const std::string& size : BufferSizes()) {
    for (const Mode& mode : Modes()) ExpectConvertedAsFiles(all, mode, size, Scratch(""));
  }
}

class CliIllFormedFiles : public CliTest {};

// Offsets count from the start of each file, and each file is reported on
// its own; the output keeps everything, also with -o.
TEST_F(CliIllFormedFiles, AcrossBuffersAndFiles) {
  const Bytes a = Repeated(Hex("41"), 100000);
  WriteFileBytes(Scratch("long.txt"), Concat(a, Hex("ED A0 80 42 FF")));
  WriteFileBytes(Scratch("good.txt"), Hex("43"));
  WriteFileBytes(Scratch("short.txt"), Hex("C3"));
  const Bytes kept = Concat(Concat(Repeated(Hex("4100"), 100000), Hex("4200")), Hex("4300"));
  const Bytes replaced = Concat(
      Concat(Concat(Repeated(Hex("4100"), 100000), Hex("FDFF FDFF FDFF 4200 FDFF")), Hex("4300")),
      Hex("FDFF"));
  for (const std::string& size : {std::string(""), std::string("4093"), std::string("7")}) {
    for (const Mode& mode : Modes()) {
      SCOPED_TRACE(mode.args[0] + " at --buffer-size " + (size.empty() ? "default" : size));
      std::vector<std::string> args = mode.args;
      args.insert(args.end(), {"-f", "UTF-8", "-t", "UTF-16LE", "-o", Scratch("out"),
                               Scratch("long.txt"), Scratch("good.txt"), Scratch("short.txt")});
      const ProgramRun run = RunCli(args, size);
      EXPECT_EQ(run.err, Report(Scratch("long.txt"), 4, 100000, mode.replaced) +
                             Report(Scratch("short.txt"), 1, 0, mode.replaced));
      EXPECT_EQ(run.status, mode.replaced ? 0 : 1);
      EXPECT_TRUE(ReadFileBytes(Scratch("out")) == (mode.replaced ? replaced : kept));
      EXPECT_EQ(ScratchListing(),
                (std::vector<std::string>{"good.txt", "long.txt", "out", "short.txt"}));
    }
  }
}

// Stopping, the default, names the file, the offset and the bytes on every
// route, those through UTF-8 and UTF-8 to UTF-8 included.
TEST(CliIllFormedStop, EveryRouteSaysWhereAndWhat) {
  struct StopCase {
    const char* from;
    const char* to;
    const char* input;
    const char* before;
    const char* message;
  };
  for (const StopCase& c : {
           StopCase{"UTF-16LE", "UTF-16BE", "4100 00DC", "0041",
                    "ill-formed UTF-16LE at byte 2: 00 DC"},
           StopCase{"UTF-16", "UTF-16", "FEFF 0041 D83D 0042", "FFFE 4100",
                    "ill-formed UTF-16 at byte 4: D8 3D 00 42"},
           StopCase{"UTF-16BE", "UTF-16LE", "0041 D8", "4100",
                    "incomplete character at end of input at byte 2"},
           StopCase{"UTF-8", "UTF-8", "41 E2 41 42", "41", "ill-formed UTF-8 at byte 1: E2 41 42"},
           StopCase{"UTF-8", "UTF-8", "41 F0 9F", "41",
                    "incomplete character at end of input at byte 1"},
       }) {
    for (const std::string& size : BufferSizes()) {
      SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " [" + c.input + "] at size " + size);
      const ProgramRun run = RunCli({"-f", c.from, "-t", c.to}, size, Hex(c.input));
      EXPECT_EQ(run.err, std::string("charset-convert: <stdin>: ") + c.message + "\n");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, Hex(c.before));
    }
  }
}

}  // namespace
}  // namespace pelkam::test
