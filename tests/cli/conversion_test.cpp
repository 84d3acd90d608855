// SPDX-License-Identifier: MIT
// Real text through every charset in both directions, at every buffer size,
// and the byte-order mark across calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "cli_fixture.h"
#include "cli_paths.h"

namespace pelkam::test {
namespace {

struct FileCase {
  const char* from;
  const char* to;
  const char* input;
  const char* expected;
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.from << " -> " << c.to << " (" << c.input << ")";
}

class CliRealText : public ::testing::TestWithParam<FileCase> {};

// Any buffer size gives the bytes of one call over the whole text: with
// 1 to 7 bytes, marks, pairs and 3-byte characters are split across reads
// in every way.
TEST_P(CliRealText, ConvertsAtEveryBufferSize) {
  const FileCase& c = GetParam();
  const Bytes expected = ReadFileBytes(DataFile(c.expected));
  for (const std::string& size : BufferSizes()) {
    SCOPED_TRACE("--buffer-size " + (size.empty() ? "default" : size));
    const ProgramRun run = RunCli({"-f", c.from, "-t", c.to, DataFile(c.input)}, size);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllCharsets, CliRealText,
    ::testing::Values(FileCase{"UTF-8", "UTF-16BE", "text.utf8", "text.utf16be"},
                      FileCase{"UTF-8", "UTF-16LE", "text.utf8", "text.utf16le"},
                      // exactly one mark, at the start
                      FileCase{"UTF-8", "UTF-16", "text.utf8", "text.utf16"},
                      FileCase{"UTF-16BE", "UTF-8", "text.utf16be", "text.utf8"},
                      FileCase{"UTF-16LE", "UTF-8", "text.utf16le", "text.utf8"},
                      FileCase{"UTF-16", "UTF-8", "text.utf16", "text.utf8"},
                      FileCase{"UTF-16", "UTF-8", "text-be-mark.utf16", "text.utf8"},
                      FileCase{"UTF-16", "UTF-8", "text.utf16le", "text.utf8"}));

struct BytesCase {
  const char* from;
  const char* to;
  const char* input;
  const char* expected;
};

void PrintTo(const BytesCase& c, std::ostream* os) {
  *os << c.from << " -> " << c.to << " [" << c.input << "]";
}

class CliMarkAcrossCalls : public ::testing::TestWithParam<BytesCase> {};

TEST_P(CliMarkAcrossCalls, GivesWhatOneCallGives) {
  const BytesCase& c = GetParam();
  for (const std::string& size : BufferSizes()) {
    SCOPED_TRACE("--buffer-size " + (size.empty() ? "default" : size));
    const ProgramRun run = RunCli({"-f", c.from, "-t", c.to}, size, Hex(c.input));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Hex(c.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Marks, CliMarkAcrossCalls,
    ::testing::Values(
        // The order a leading mark chose holds to the end; later marks are characters.
        BytesCase{"UTF-16", "UTF-8", "FEFF 0041 FEFF 0042", "41 EFBBBF 42"},
        BytesCase{"UTF-16", "UTF-8", "FFFE 4100 FFFE", "41 EFBBBF"},
        BytesCase{"UTF-16", "UTF-8", "FFFE FFFE 4100", "EFBBBF 41"},
        BytesCase{"UTF-16", "UTF-8", "FEFF D83D DE00 0041", "F09F9880 41"},
        BytesCase{"UTF-16", "UTF-8", "FEFF", ""},
        // Without a mark: little-endian.
        BytesCase{"UTF-16", "UTF-8", "0041", "E48480"},
        // Writing: one mark for the text, none for an empty one.
        BytesCase{"UTF-8", "UTF-16", "EFBBBF 41", "FFFE FFFE 4100"},
        BytesCase{"UTF-8", "UTF-16", "F09F9880 41", "FFFE 3DD8 00DE 4100"},
        BytesCase{"UTF-8", "UTF-16", "", ""},
        // The fixed orders give a mark no meaning.
        BytesCase{"UTF-16BE", "UTF-8", "FEFF 0041", "EFBBBF 41"},
        BytesCase{"UTF-16LE", "UTF-8", "FEFF", "EFBFBE"},
        BytesCase{"UTF-8", "UTF-16BE", "EFBBBF", "FEFF"}));

// Each file is a text of its own: its own mark, read or written.
class CliSeveralFiles : public CliTest {};

TEST_F(CliSeveralFiles, EachIsATextOfItsOwn) {
  WriteFileBytes(Scratch("big"), Hex("FEFF 0041"));
  WriteFileBytes(Scratch("little"), Hex("FFFE 4200"));
  WriteFileBytes(Scratch("none"), Hex("4300"));
  ProgramRun run = RunCli(
      {"-f", "UTF-16", "-t", "UTF-8", Scratch("big"), Scratch("little"), "-", Scratch("none")}, "",
      Hex("FEFF 0044"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Hex("41 42 44 43"));

  WriteFileBytes(Scratch("a"), Hex("41"));
  run = RunCli({"-f", "UTF-8", "-t", "UTF-16", Scratch("a"), Scratch("a")}, "1");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Hex("FFFE 4100 FFFE 4100"));
}

// Texts of every script: every *.utf16.txt is FF FE and the little-endian form
// of the *.utf8.txt of the same name. The generated texts are always there;
// the corpus beside the repository adds its folders when it is present.
class CliCorpus : public ::testing::Test {
 protected:
  struct Pairs {
    std::vector<std::string> utf8, utf16;
    Bytes utf8Bytes, utf16Bytes;
  };

  static Pairs Collect(const std::vector<std::string>& corpusFolders) {
    Pairs pairs;
    std::vector<std::filesystem::path> dirs = {kCliTextsDir};
    for (const std::string& folder : corpusFolders) {
      dirs.push_back(std::filesystem::path(kCliCorpusDir) / folder);
    }
    std::vector<std::filesystem::path> names;
    for (const auto& dir : dirs) {
      std::error_code error;
      if (!std::filesystem::is_directory(dir, error)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".utf8.txt")) names.push_back(entry.path());
      }
    }
    std::sort(names.begin(), names.end());
    for (const auto& utf8 : names) {
      std::filesystem::path utf16 = utf8;
      utf16.replace_filename(
          utf8.filename().string().substr(0, utf8.filename().string().size() - 9) + ".utf16.txt");
      if (!std::filesystem::exists(utf16)) continue;
      pairs.utf8.push_back(utf8);
      pairs.utf16.push_back(utf16);
      const Bytes a = ReadFileBytes(utf8), b = ReadFileBytes(utf16);
      pairs.utf8Bytes.insert(pairs.utf8Bytes.end(), a.begin(), a.end());
      pairs.utf16Bytes.insert(pairs.utf16Bytes.end(), b.begin(), b.end());
    }
    return pairs;
  }

  static void Check(const std::vector<std::string>& corpusFolders, const std::string& size) {
    const Pairs pairs = Collect(corpusFolders);
    ASSERT_FALSE(pairs.utf8.empty()) << "no generated texts in " << kCliTextsDir;
    std::vector<std::string> args = {"-f", "UTF-8", "-t", "UTF-16"};
    args.insert(args.end(), pairs.utf8.begin(), pairs.utf8.end());
    ProgramRun run = RunCli(args, size);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == pairs.utf16Bytes) << "UTF-8 -> UTF-16 differs";

    args = {"-f", "UTF-16", "-t", "UTF-8"};
    args.insert(args.end(), pairs.utf16.begin(), pairs.utf16.end());
    run = RunCli(args, size);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == pairs.utf8Bytes) << "UTF-16 -> UTF-8 differs";
  }
};

TEST_F(CliCorpus, InOddPieces) { Check({"lipsum"}, "13"); }
TEST_F(CliCorpus, AtDefaultSize) { Check({"lipsum", "wikipedia_mars"}, ""); }

}  // namespace
}  // namespace pelkam::test
