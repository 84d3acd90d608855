// SPDX-License-Identifier: MIT
// Converting in pieces: every input split point and every output room,
// through each plug-in's export and the model in lockstep. For the fixed
// byte orders the pieces must also add up to what one call gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "exports.h"
#include "harness.h"
#include "lockstep.h"
#include "model.h"
#include "texts.h"

namespace pelkam::verify {
namespace {

using test::Bytes;

// The largest output of one character: a pair, or a 4-byte UTF-8 sequence.
constexpr size_t kLargestCharacter = 4;

// PELKAM_VERIFY_ALL_ROOMS=1 in the environment asks for every room always:
// a longer run, minutes under sanitizers.
bool AllRoomsAsked() {
  const char* all = std::getenv("PELKAM_VERIFY_ALL_ROOMS");
  return all != nullptr && std::string_view(all) == "1";
}

enum class Rooms {
  Every,  // every room from 1 to what one call writes, plus one
  Few,    // 1 to 8, where characters stop for room, and a few large ones
  Fewest  // long texts under an emulator: 4, 16 and the whole output
};

// Under an emulator every room becomes a few, and a few the fewest.
// PELKAM_VERIFY_ALL_ROOMS=1 in the environment asks for every room always:
// a longer run, minutes under sanitizers.
std::vector<size_t> RoomsFor(size_t oneCallWritten, Rooms asked) {
  static const bool all = AllRoomsAsked();
  Rooms rooms = all ? Rooms::Every : asked;
  if (PELKAM_VERIFY_FEW_ROOMS && !all) rooms = rooms == Rooms::Every ? Rooms::Few : Rooms::Fewest;
  std::vector<size_t> list;
  switch (rooms) {
    case Rooms::Every:
      for (size_t room = 1; room <= oneCallWritten + 1; ++room) list.push_back(room);
      break;
    case Rooms::Few:
      for (size_t room = 1; room <= 8; ++room) list.push_back(room);
      for (size_t room : {16, 64}) {
        if (room <= oneCallWritten) list.push_back(room);
      }
      if (oneCallWritten + 1 > 8) list.push_back(oneCallWritten + 1);
      break;
    case Rooms::Fewest:
      for (size_t room : {4, 16}) list.push_back(room);
      if (oneCallWritten + 1 > 16) list.push_back(oneCallWritten + 1);
      break;
  }
  return list;
}

class EverySplit : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    std::printf("(text, split, room) triples checked: %llu\n",
                static_cast<unsigned long long>(triples_));
  }

  // Every split and room of each text through `e`; returns false after too
  // many failures, to keep the report short.
  void CheckTexts(const LoadedExport& e, const std::vector<Bytes>& texts,
                  Rooms rooms = Rooms::Every) {
    for (const Bytes& text : texts) {
      const test::Outcome whole = test::ConvertUnguarded(e.plugin, text, test::AmpleRoom(text));
      for (size_t room : RoomsFor(whole.written.size(), rooms)) {
        for (size_t split = 0; split <= text.size(); ++split) {
          ++triples_;
          const Lockstep run = DriveInLockstep(e.plugin, e.model->model, text, split, room);
          bool ok = !run.difference.has_value();
          std::string why = run.difference.value_or("");
          if (ok && e.stateless() && room >= kLargestCharacter) {
            ok = run.pieces.result == whole.result && run.pieces.consumed == whole.consumed &&
                 run.pieces.written == whole.written;
            why = "pieces differ from one call: " + test::ToHex(run.pieces.written) + " vs " +
                  test::ToHex(whole.written);
          }
          if (!ok) {
            ADD_FAILURE() << e.name << " of [" << test::ToHex(text) << "] split at " << split
                          << ", room " << room << ": " << why;
            if (++failures_ >= 10) GTEST_FAIL() << "stopping after 10 failures";
            break;
          }
        }
        if (HasFatalFailure()) return;
      }
    }
  }

  std::vector<const LoadedExport*> Direction(bool toUtf8) {
    std::vector<const LoadedExport*> exports;
    for (const LoadedExport& e : LoadedExports()) {
      if (e.model->toUtf8 == toUtf8) exports.push_back(&e);
    }
    return exports;
  }

  // The well-formed part of a UTF-8 text, as UTF-16 in `order`.
  static Bytes Utf16Of(const Bytes& utf8, bool bigEndian) {
    const test::Outcome units = test::ConvertUnguarded(
        bigEndian ? &model::Utf8ToUtf16BE : &model::Utf8ToUtf16LE, utf8, test::AmpleRoom(utf8));
    return units.written;
  }

  static Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
  }

  // The UTF-16 texts that `e` reads: in its own order, and for the mark
  // plug-in also behind either mark and without one.
  static std::vector<Bytes> Utf16TextsFor(const LoadedExport& e, const Bytes& utf16be) {
    const Bytes utf16le = test::SwapUnits(utf16be);
    const std::string charset = e.model->charset;
    if (charset == "UTF-16BE") return {utf16be};
    if (charset == "UTF-16LE") return {utf16le};
    return {utf16le, Concat(test::Hex("FF FE"), utf16le), Concat(test::Hex("FE FF"), utf16be)};
  }

  int failures_ = 0;
  static inline uint64_t triples_ = 0;
};

TEST_F(EverySplit, LinesOfTheUtf8StressTest) {
  const auto dir = TestDataDir();
  if (!dir) GTEST_SKIP() << "public test data not found: " << PELKAM_TESTDATA_DIR;
  const std::vector<Bytes> lines = Lines(ReadFile(*dir + "/UTF-8-test.txt"));
  ASSERT_EQ(lines.size(), 300u) << "UTF-8-test.txt is not the expected file";
  // Long texts: every split, but only the telling rooms; the UTF-16 forms of
  // the lines in each export's own order (behind a mark for the mark
  // plug-in), as the random texts below try the other orders.
  for (const LoadedExport* e : Direction(false)) CheckTexts(*e, lines, Rooms::Few);
  for (const LoadedExport* e : Direction(true)) {
    std::vector<Bytes> texts;
    for (const Bytes& line : lines) texts.push_back(Utf16TextsFor(*e, Utf16Of(line, true)).back());
    CheckTexts(*e, texts, Rooms::Few);
  }
}

TEST_F(EverySplit, RandomUtf8WithAnErrorAtEveryOffset) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const Bytes text = RandomUtf8(seed, 14);
    std::vector<Bytes> texts = WithUtf8ErrorAtEveryOffset(text);
    texts.push_back(text);
    texts.push_back(Concat(test::Hex("EF BB BF"), text));
    for (const LoadedExport* e : Direction(false)) CheckTexts(*e, texts);
  }
}

TEST_F(EverySplit, RandomUtf16WithAnErrorAtEveryOffset) {
  for (uint32_t seed : {4u, 5u, 6u}) {
    const Bytes text = RandomUtf16BE(seed, 12);
    std::vector<Bytes> broken = WithUtf16BEErrorAtEveryOffset(text);
    broken.push_back(text);
    for (const LoadedExport* e : Direction(true)) {
      std::vector<Bytes> texts;
      for (const Bytes& t : broken) {
        for (Bytes& each : Utf16TextsFor(*e, t)) texts.push_back(std::move(each));
      }
      CheckTexts(*e, texts);
    }
  }
}

// The decoder vectors of the shared data: the expected columns for one call
// with ample room, for the plug-in and for the model; then every split.
TEST_F(EverySplit, DecoderVectors) {
  const auto dir = TestDataDir();
  if (!dir) GTEST_SKIP() << "public test data not found: " << PELKAM_TESTDATA_DIR;
  const std::string path = *dir + "/wpt-encoding-vectors.tsv";
  const Bytes file = ReadFile(path);
  size_t rows = 0;
  size_t lineNumber = 0;
  for (const Bytes& line : Lines(file)) {
    ++lineNumber;
    const std::string text(line.begin(), line.end());
    if (text.empty() || text[0] == '#' || text.rfind("wpt_file\t", 0) == 0) continue;
    std::vector<std::string> columns;
    std::stringstream fields(text);
    for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
    ASSERT_EQ(columns.size(), 8u) << path << ":" << lineNumber << ": expected 8 columns";
    const std::string where = path + ":" + std::to_string(lineNumber) + " (" + columns[1] + ")";
    const LoadedExport& e = ExportNamed(columns[3]);
    const Bytes input = test::Hex(columns[4]);
    const test::Outcome expected{std::stoi(columns[5]), std::stoul(columns[6]),
                                 columns[7] == "-" ? Bytes{} : test::Hex(columns[7])};
    EXPECT_EQ(test::Convert(e.plugin, input, test::AmpleRoom(input)), expected) << where;
    EXPECT_EQ(test::Convert(e.model->model, input, test::AmpleRoom(input)), expected)
        << where << " (model)";
    CheckTexts(e, {input});
    ++rows;
  }
  EXPECT_EQ(rows, 51u) << path << ": not the expected number of vectors";
}

}  // namespace
}  // namespace pelkam::verify
