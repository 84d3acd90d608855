// SPDX-License-Identifier: MIT
// Every pair of charsets on the benchmark texts: the program's output is
// what one call of the plug-ins over each whole text gives (two calls
// through UTF-8 between two forms of UTF-16; the text itself for UTF-8 to
// UTF-8).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "cli_fixture.h"
#include "cli_paths.h"
#include "plugin_loader.h"

namespace pelkam::test {
namespace {

const std::vector<std::string>& Charsets() {
  static const std::vector<std::string> charsets = {"UTF-8", "UTF-16", "UTF-16BE", "UTF-16LE"};
  return charsets;
}

// One call over the whole text, with room enough for any output.
Bytes OneCall(const std::string& charset, host::Direction direction, const Bytes& input) {
  const host::CharsetPlugin plugin = host::CharsetPlugin::Open(
      std::filesystem::path(PELKAM_PLUGIN_DIR) / host::PluginFileName(charset), charset);
  Bytes output(2 * input.size() + 2);
  const uint8_t* src = input.data();
  size_t left = input.size();
  uint8_t* dst = output.data();
  size_t room = output.size();
  const int32_t result = plugin.function(direction)(&src, &left, &dst, &room);
  EXPECT_EQ(result, Pelkam_Charset_Complete) << charset;
  output.resize(output.size() - room);
  return output;
}

Bytes ToUtf8(const std::string& charset, const Bytes& text) {
  return charset == "UTF-8" ? text : OneCall(charset, host::Direction::ToUtf8, text);
}

Bytes FromUtf8(const std::string& charset, const Bytes& text) {
  return charset == "UTF-8" ? text : OneCall(charset, host::Direction::FromUtf8, text);
}

// The generated texts and those of the corpus's `folders` (when it is present
// beside the repository) whose names start with one of `only` (all when empty).
std::vector<std::filesystem::path> CorpusTexts(const std::vector<std::string>& folders,
                                               const std::vector<std::string>& only) {
  std::vector<std::filesystem::path> texts;
  std::vector<std::filesystem::path> dirs = {kCliTextsDir};
  for (const std::string& folder : folders) {
    dirs.push_back(std::filesystem::path(kCliCorpusDir) / folder);
  }
  for (const std::filesystem::path& dir : dirs) {
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".utf8.txt")) continue;
      if (only.empty() || std::any_of(only.begin(), only.end(), [&](const std::string& start) {
            return name.starts_with(start);
          })) {
        texts.push_back(entry.path());
      }
    }
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

class CliEveryPair : public CliTest {
 protected:
  // Writes each text in every charset into the scratch folder, then runs
  // every pair over all of them at once (each file a text of its own).
  void Check(const std::vector<std::string>& folders, const std::string& size,
             const std::vector<std::string>& only = {}) {
    const std::vector<std::filesystem::path> texts = CorpusTexts(folders, only);
    ASSERT_FALSE(texts.empty()) << "no generated texts in " << kCliTextsDir;
    std::vector<Bytes> utf8;
    for (const auto& text : texts) utf8.push_back(ReadFileBytes(text));
    for (const std::string& from : Charsets()) {
      std::vector<std::string> inputs;
      std::filesystem::create_directory(Scratch(from));
      for (size_t i = 0; i < texts.size(); ++i) {
        // Folders may hold texts of the same name.
        inputs.push_back(Scratch(from) / (texts[i].parent_path().filename().string() + "-" +
                                          texts[i].filename().string()));
        WriteFileBytes(inputs.back(), FromUtf8(from, utf8[i]));
      }
      for (const std::string& to : Charsets()) {
        SCOPED_TRACE(from + " -> " + to + " at --buffer-size " + (size.empty() ? "default" : size));
        Bytes expected;
        for (const std::string& input : inputs) {
          const Bytes one = FromUtf8(to, ToUtf8(from, ReadFileBytes(input)));
          expected.insert(expected.end(), one.begin(), one.end());
        }
        std::vector<std::string> args = {"-f", from, "-t", to};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const ProgramRun run = RunCli(args, size);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.size(), expected.size());
        EXPECT_TRUE(run.out == expected) << "the output differs";
      }
    }
  }
};

TEST_F(CliEveryPair, WholeCorpusAtDefaultSize) {
  Check({"lipsum", "wikipedia_mars", "generated"}, "");
}
// Characters of 2, 3 and 4 bytes cut across pieces, through UTF-8 and back.
TEST_F(CliEveryPair, InOddPieces) {
  Check({"lipsum"}, "13", {"Emoji", "Hindi", "Russian", "emoji", "devanagari", "cyrillic-markup"});
}

}  // namespace
}  // namespace pelkam::test
