// SPDX-License-Identifier: MIT
// The three plug-ins as a host sees them: loaded with dlopen, the six
// exports resolved by name.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "cases.h"
#include "checks.h"
#include "plugin_loader.h"
#include "texts.h"

namespace pelkam::test {
namespace {

using host::CharsetPlugin;
using host::PluginError;

// PELKAM_PLUGIN_DIR has to be defined as a path string at compile time; the tests append the file
// names of the plug-ins to it.
const std::filesystem::path kPluginDir = PELKAM_PLUGIN_DIR;

// Opens the three plug-ins once for the whole suite and shares them through static pointers. The
// tests take function pointers from them and change nothing, so their order does not matter.
class Plugins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    be_ = new CharsetPlugin(CharsetPlugin::Open(kPluginDir / "charset_utf_16be.so", "UTF-16BE"));
    le_ = new CharsetPlugin(CharsetPlugin::Open(kPluginDir / "charset_utf_16le.so", "UTF-16LE"));
    bom_ = new CharsetPlugin(CharsetPlugin::Open(kPluginDir / "charset_utf_16.so", "UTF-16"));
  }
  // No test keeps an export's pointer after it ends, so nothing is called once the objects are
  // gone. Deleting a null pointer does nothing, which covers a set-up that stopped halfway.
  static void TearDownTestSuite() {
    delete be_;
    delete le_;
    delete bom_;
  }
  static CharsetPlugin* be_;
  static CharsetPlugin* le_;
  static CharsetPlugin* bom_;
};
CharsetPlugin* Plugins::be_ = nullptr;
CharsetPlugin* Plugins::le_ = nullptr;
CharsetPlugin* Plugins::bom_ = nullptr;

// The fixed-order exports are one call of the core's driver each, whose
// case tables core_test and model_test run: a few rows per export show
// that each reaches it in its byte order, with each kind of result, short
// and longer than a short call.
TEST_F(Plugins, FixedOrderExportsReachTheCore) {
  const Bytes longUtf16 = Utf16BEOf(MixedCodePoints());
  const Bytes longUtf8 = Utf8Of(MixedCodePoints());
  // Keeps the rows named long honest: if the mixed text shrank to 64 bytes of UTF-8 or fewer, the
  // test would stop here and not pass on short input.
  ASSERT_GT(longUtf8.size(), 64u);
  // The utf16 column is written in big-endian order in every row, the little-endian ones too; the
  // loop below swaps it where littleEndian is set.
  struct Row {
    const char* name;
    Function fn;
    bool littleEndian;  // UTF-16 side in little-endian order
    Bytes utf16;        // input or expected output
    Bytes utf8;
    int32_t result;
    size_t consumed;  // of the input; the whole expected output is written
  };
  // Result 0 means all was converted, -1 that the input ends inside a character, -2 that it is
  // ill-formed. The consumed count stops before the character at fault: 0041 D83D gives 2, the
  // bytes of the 'A', and C080 gives 0.
  const Row rows[] = {
      {"BE to UTF-8", be_->toUtf8(), false, Hex("0041 00E9 D83D DE00"), Hex("41 C3A9 F09F9880"), 0,
       8},
      {"BE to UTF-8, cut pair", be_->toUtf8(), false, Hex("0041 D83D"), Hex("41"), -1, 2},
      {"BE to UTF-8, lone low", be_->toUtf8(), false, Hex("DC00 0041"), Hex(""), -2, 0},
      {"BE to UTF-8, long", be_->toUtf8(), false, longUtf16, longUtf8, 0, longUtf16.size()},
      {"LE to UTF-8", le_->toUtf8(), true, Hex("0041 00E9 D83D DE00"), Hex("41 C3A9 F09F9880"), 0,
       8},
      {"LE to UTF-8, cut pair", le_->toUtf8(), true, Hex("0041 D83D"), Hex("41"), -1, 2},
      {"LE to UTF-8, long", le_->toUtf8(), true, longUtf16, longUtf8, 0, longUtf16.size()},
      {"UTF-8 to BE", be_->fromUtf8(), false, Hex("0041 00E9 D83D DE00"), Hex("41 C3A9 F09F9880"),
       0, 7},
      {"UTF-8 to BE, cut", be_->fromUtf8(), false, Hex("0041"), Hex("41 E282"), -1, 1},
      {"UTF-8 to BE, overlong", be_->fromUtf8(), false, Hex(""), Hex("C080"), -2, 0},
      {"UTF-8 to BE, long", be_->fromUtf8(), false, longUtf16, longUtf8, 0, longUtf8.size()},
      {"UTF-8 to LE", le_->fromUtf8(), true, Hex("0041 00E9 D83D DE00"), Hex("41 C3A9 F09F9880"), 0,
       7},
      {"UTF-8 to LE, overlong", le_->fromUtf8(), true, Hex(""), Hex("C080"), -2, 0},
      {"UTF-8 to LE, long", le_->fromUtf8(), true, longUtf16, longUtf8, 0, longUtf8.size()},
  };
  for (const Row& row : rows) {
    // The direction is told from the function pointer, as a row does not hold it. A row for
    // another plug-in's ToUtf8 export would have to be added to this test, or its columns would be
    // used the wrong way round.
    const bool toUtf8 = row.fn == be_->toUtf8() || row.fn == le_->toUtf8();
    const Bytes utf16 = row.littleEndian ? SwapUnits(row.utf16) : row.utf16;
    const Bytes& input = toUtf8 ? utf16 : row.utf8;
    const Bytes& output = toUtf8 ? row.utf8 : utf16;
    // One comparison covers the result code, the bytes consumed and the bytes written, so a right
    // code with a wrong count still fails.
    EXPECT_EQ(Convert(row.fn, input, AmpleRoom(input)), (Outcome{row.result, row.consumed, output}))
        << row.name;
  }
}

TEST_F(Plugins, MarkIsAnOrdinaryCharacterInFixedOrders) {
  EXPECT_EQ(Convert(be_->toUtf8(), Hex("FEFF 0041"), 8), (Outcome{0, 4, Hex("EFBBBF 41")}));
  // In little-endian order the bytes FE FF are the unit 0xFFFE, which is EF BF BE in UTF-8; the
  // big-endian export above reads the same bytes as U+FEFF.
  EXPECT_EQ(Convert(le_->toUtf8(), Hex("FEFF"), 8), (Outcome{0, 2, Hex("EFBFBE")}));
  EXPECT_EQ(Convert(le_->fromUtf8(), Hex("EFBBBF"), 8), (Outcome{0, 3, Hex("FFFE")}));
  EXPECT_EQ(Convert(be_->fromUtf8(), Hex("C3A9"), 8), (Outcome{0, 2, Hex("00E9")}));
  // U+1F600 is the pair D83D DE00. The bytes are swapped within each unit, but the high surrogate
  // still comes first: 3D D8 00 DE.
  EXPECT_EQ(Convert(le_->fromUtf8(), Hex("F09F9880"), 8), (Outcome{0, 4, Hex("3DD8 00DE")}));
}

TEST_F(Plugins, ByteOrderMarkTables) {
  for (const Case& c : kUtf16WithMarkToUtf8Cases) CheckCase(bom_->toUtf8(), c);
  for (const Case& c : kUtf8ToUtf16WithMarkCases) CheckCase(bom_->fromUtf8(), c);
}

// The UTF-16 plug-in is left out because its FromUtf8 export writes a mark in each call, so pieces
// would not add up to the bytes of one call.
TEST_F(Plugins, FixedOrdersResumeToTheSameBytes) {
  const Bytes utf8 = Utf8Of(MixedCodePoints());
  const Bytes utf16be = Utf16BEOf(MixedCodePoints());
  CheckPiecesMatchOneCall(be_->fromUtf8(), utf8);
  CheckPiecesMatchOneCall(le_->fromUtf8(), utf8);
  CheckPiecesMatchOneCall(be_->toUtf8(), utf16be);
  CheckPiecesMatchOneCall(le_->toUtf8(), SwapUnits(utf16be));
}

// A call that stops before converting anything behind a mark leaves the
// mark in place, so the repeated call reads the text in the mark's order.
TEST_F(Plugins, MarkSurvivesAStopForMore) {
  const Bytes text = Hex("FEFF 0041 00E9");
  // Room 0 first, then room: the same four variables, the same result.
  const uint8_t* in = text.data();
  size_t left = text.size();
  Bytes out(8, kCanary);
  uint8_t* o = out.data();
  size_t room = 0;
  EXPECT_EQ(bom_->toUtf8()(&in, &left, &o, &room), Pelkam_Charset_NeedMore);
  // The mark must still count as unread. Were it consumed here, the next call would meet 00 41
  // without a mark, read it in little-endian order and write U+4100 in place of 'A'.
  EXPECT_EQ(left, text.size());
  room = out.size();
  EXPECT_EQ(bom_->toUtf8()(&in, &left, &o, &room), Pelkam_Charset_Complete);
  // The call moved o past what it wrote, so the range up to o is the output: three bytes, with
  // nothing written for the mark.
  EXPECT_EQ(Bytes(out.data(), o), Hex("41 C3A9"));

  // Input that arrives one byte at a time.
  EXPECT_EQ(ConvertWithInputSplit(bom_->toUtf8(), Hex("FEFF 0041"), 3), (Outcome{0, 4, Hex("41")}));
}

// Room for 4 bytes holds the mark and one unit, so two letters take two calls and the joined
// output has a second mark in the middle.
TEST_F(Plugins, EachCallWritesItsOwnMark) {
  EXPECT_EQ(ConvertInPieces(bom_->fromUtf8(), Hex("41 42"), 4),
            (Outcome{0, 2, Hex("FFFE 4100 FFFE 4200")}));
}

TEST_F(Plugins, EveryScalarValue) {
  CheckEveryScalarValue(be_->fromUtf8(), be_->toUtf8(), Order::BigEndian, false);
  CheckEveryScalarValue(le_->fromUtf8(), le_->toUtf8(), Order::LittleEndian, false);
  CheckEveryScalarValue(bom_->fromUtf8(), bom_->toUtf8(), Order::LittleEndian, true);
}

TEST_F(Plugins, ReadOnlyTheCountWhenNothingCanBeConverted) {
  for (const CharsetPlugin* p : {be_, le_, bom_}) {
    CheckReadsOnlyTheCount(p->fromUtf8(), 0);
    CheckReadsOnlyTheCount(p->toUtf8(), 0);
    // One byte is half a UTF-16 unit, so it can't be converted either. The UTF-8 side has no such
    // line, since a single byte there may be a whole character.
    CheckReadsOnlyTheCount(p->toUtf8(), 1);
  }
}

// Calls share no state: threads converting at once each get exactly what a
// lone call gets.
TEST_F(Plugins, ManyThreadsAtOnce) {
  const Bytes utf8 = Utf8Of(MixedCodePoints());
  const Bytes utf16be = Utf16BEOf(MixedCodePoints());
  struct Job {
    Function fn;
    Bytes input;
    Outcome expected;
  };
  std::vector<Job> jobs = {
      {be_->fromUtf8(), utf8, {}},
      {le_->fromUtf8(), utf8, {}},
      {bom_->fromUtf8(), utf8, {}},
      {be_->toUtf8(), utf16be, {}},
      {le_->toUtf8(), SwapUnits(utf16be), {}},
      {bom_->toUtf8(), SwapUnits(utf16be), {}},
  };
  // The expected outcomes are filled in before the first thread starts. From then on the jobs are
  // only read, so the threads need no lock.
  for (Job& job : jobs) job.expected = ConvertUnguarded(job.fn, job.input, AmpleRoom(job.input));

  constexpr int kThreads = 16;
  constexpr int kRounds = 2000;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // The thread number shifts the starting job, so in the same round neighbouring threads
        // call different exports.
        const Job& job = jobs[static_cast<size_t>(t + round) % jobs.size()];
        Bytes out(AmpleRoom(job.input));
        const uint8_t* in = job.input.data();
        size_t left = job.input.size();
        uint8_t* o = out.data();
        size_t room = out.size();
        const int32_t result = job.fn(&in, &left, &o, &room);
        if (result != job.expected.result || Bytes(out.data(), o) != job.expected.written) {
          // Counted and checked once after the join, so a broken export gives one failure and not
          // up to 16 * 2000 messages.
          ++failures;
        }
      }
    });
  }
  // The threads hold references to jobs and failures, so they must end before either is read for
  // the result or destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// A hyphen becomes an underscore in both kinds of name. Export names keep the upper case of the
// charset, file names turn it to lower case.
TEST(Loader, NamesFollowTheCharset) {
  EXPECT_EQ(host::ExportName("UTF-16BE", host::Direction::ToUtf8),
            "Pelkam_Charset_UTF_16BE_ToUTF8");
  EXPECT_EQ(host::ExportName("UTF-16", host::Direction::FromUtf8),
            "Pelkam_Charset_UTF_16_FromUTF8");
  EXPECT_EQ(host::PluginFileName("UTF-16LE"), "charset_utf_16le.so");
}

// Turns the loader's exception into its text so that a test can compare it; the word "loaded"
// marks an unexpected success. Exceptions of other types pass through.
std::string LoadError(const std::filesystem::path& file, const char* charset) {
  try {
    CharsetPlugin::Open(file, charset);
  } catch (const PluginError& error) {
    return error.what();
  }
  return "loaded";
}

TEST(Loader, ReportsWhatIsWrongAndWhere) {
  const std::filesystem::path missing = kPluginDir / "charset_utf_7.so";
  EXPECT_EQ(LoadError(missing, "UTF-7"),
            missing.string() + ": cannot load plug-in: No such file or directory");

  const std::filesystem::path text =
      std::filesystem::temp_directory_path() / "pelkam_not_a_plugin.so";
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before the loader opens it.
  std::ofstream(text) << "not a shared library\n";
  // Only the start is compared, because the rest of the message is the dynamic loader's own
  // wording.
  EXPECT_TRUE(LoadError(text, "UTF-16").starts_with(text.string() + ": not a loadable plug-in: "));
  std::filesystem::remove(text);

  // A good plug-in asked for the wrong charset: the file loads, but the names built from UTF-16LE
  // are not in it, and the message names the ToUTF8 one.
  const std::filesystem::path be = kPluginDir / "charset_utf_16be.so";
  EXPECT_EQ(LoadError(be, "UTF-16LE"),
            be.string() + ": missing export 'Pelkam_Charset_UTF_16LE_ToUTF8'");
}

}  // namespace
}  // namespace pelkam::test
