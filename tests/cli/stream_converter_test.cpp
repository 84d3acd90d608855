// The streaming loop in-process, with sources that return short reads as
// pipes and terminals do: any read pattern and buffer size gives the bytes
// of one call over the whole text, and no write exceeds the output buffer.
#include "stream_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bytes.h"
#include "charsets.h"
#include "cli_fixture.h"
#include "plugin_shelf.h"
#include "route.h"

namespace pelkam::test {
namespace {

using convert::Charset;

// Hands out the text in reads whose lengths cycle through `pattern` (0 for
// as much as asked).
class PatternSource : public convert::ByteSource {
 public:
  PatternSource(const Bytes& text, std::vector<size_t> pattern)
      : text_(text), pattern_(std::move(pattern)) {}
  size_t Read(uint8_t* data, size_t size) override {
    const size_t wanted = pattern_[reads_++ % pattern_.size()];
    const size_t n = std::min({size, wanted == 0 ? size : wanted, text_.size() - at_});
    std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(at_), n, data);
    at_ += n;
    return n;
  }

 private:
  const Bytes& text_;
  std::vector<size_t> pattern_;
  size_t at_ = 0;
  size_t reads_ = 0;
};

class RecordingSink : public convert::ByteSink {
 public:
  void Write(const uint8_t* data, size_t size) override {
    EXPECT_GT(size, 0u);
    largest = std::max(largest, size);
    bytes.insert(bytes.end(), data, data + size);
  }
  Bytes bytes;
  size_t largest = 0;
};

struct Route {
  Charset from, to;
  const char* input;
  const char* expected;
};

TEST(CliStreamConverter, AnyReadPatternGivesTheSameBytes) {
  convert::PluginShelf shelf(PELKAM_PLUGIN_DIR);
  const std::vector<std::vector<size_t>> patterns = {{0}, {1}, {1, 2, 3}, {5, 1}, {7, 4, 0}};
  for (const Route& r :
       {Route{Charset::kUtf8, Charset::kUtf16, "text.utf8", "text.utf16"},
        Route{Charset::kUtf8, Charset::kUtf16BE, "text.utf8", "text.utf16be"},
        Route{Charset::kUtf16, Charset::kUtf8, "text-be-mark.utf16", "text.utf8"},
        Route{Charset::kUtf16, Charset::kUtf8, "text.utf16", "text.utf8"},
        Route{Charset::kUtf16LE, Charset::kUtf8, "text.utf16le", "text.utf8"},
        // Through UTF-8 between two forms of UTF-16, and UTF-8 to itself.
        Route{Charset::kUtf16BE, Charset::kUtf16LE, "text.utf16be", "text.utf16le"},
        Route{Charset::kUtf16, Charset::kUtf16BE, "text-be-mark.utf16", "text.utf16be"},
        Route{Charset::kUtf16LE, Charset::kUtf16, "text.utf16le", "text.utf16"},
        Route{Charset::kUtf8, Charset::kUtf8, "text.utf8", "text.utf8"}}) {
    const Bytes input = ReadFileBytes(DataFile(r.input));
    const Bytes expected = ReadFileBytes(DataFile(r.expected));
    for (const size_t size : {1, 2, 3, 4, 5, 6, 7, 8, 9, 64, 65536}) {
      for (const auto& pattern : patterns) {
        SCOPED_TRACE(std::string(r.input) + " at buffer size " + std::to_string(size) +
                     ", reads of " + testing::PrintToString(pattern));
        convert::StreamConverter converter(convert::RouteFor(shelf, r.from, r.to),
                                           std::string(convert::CanonicalName(r.from)), size);
        PatternSource source(input, pattern);
        RecordingSink sink;
        converter.Convert(source, sink);
        ASSERT_EQ(sink.bytes, expected);
        EXPECT_LE(sink.largest, std::max(size, convert::StreamConverter::kMaxCharacterOutput));
      }
    }
  }
}

// Skipping and replacing give the same bytes and counts whatever the reads
// and the buffer size, with ill-formed sequences at the start, amid the
// text and cut off at its end.
TEST(CliStreamConverter, IllFormedInputAnyReadPattern) {
  convert::PluginShelf shelf(PELKAM_PLUGIN_DIR);
  auto spliced = [](const char* file, const Bytes& bad, const Bytes& end) {
    const Bytes text = ReadFileBytes(DataFile(file));
    Bytes input = bad;
    for (size_t at = 0; at < text.size(); at += 98) {
      input.insert(input.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                   text.begin() + static_cast<std::ptrdiff_t>(std::min(at + 98, text.size())));
      input.insert(input.end(), bad.begin(), bad.end());
    }
    input.insert(input.end(), end.begin(), end.end());
    return input;
  };
  struct IllCase {
    Charset from, to;
    Bytes input;
  };
  for (const IllCase& c :
       {IllCase{Charset::kUtf8, Charset::kUtf16,
                spliced("text.utf8", Hex("ED A0 80 E2 82"), Hex("F0 9F 98"))},
        IllCase{Charset::kUtf8, Charset::kUtf8, spliced("text.utf8", Hex("C0 80 FF"), Hex("E1"))},
        IllCase{Charset::kUtf16BE, Charset::kUtf16,
                spliced("text.utf16be", Hex("DC00 D800"), Hex("D83D DE"))},
        IllCase{Charset::kUtf16, Charset::kUtf8,
                spliced("text-be-mark.utf16", Hex(""), Hex("DFFF 00"))}}) {
    for (const convert::IllFormedAction action :
         {convert::IllFormedAction::kSkip, convert::IllFormedAction::kReplace}) {
      const convert::ConversionSettings settings{action, false};
      const std::string name(convert::CanonicalName(c.from));
      convert::StreamConverter whole(convert::RouteFor(shelf, c.from, c.to), name, 65536, settings);
      PatternSource all(c.input, {0});
      RecordingSink expected;
      const convert::IllFormedCount expectedCount = whole.Convert(all, expected);
      ASSERT_GT(expectedCount.sequences, 0u);
      for (const size_t size : {1, 2, 3, 4, 5, 6, 7, 8, 9, 64}) {
        for (const std::vector<size_t>& pattern :
             std::vector<std::vector<size_t>>{{1}, {1, 2, 3}, {5, 1}, {7, 4, 0}}) {
          SCOPED_TRACE(name + " at buffer size " + std::to_string(size) + ", reads of " +
                       testing::PrintToString(pattern));
          convert::StreamConverter converter(convert::RouteFor(shelf, c.from, c.to), name, size,
                                             settings);
          PatternSource source(c.input, pattern);
          RecordingSink sink;
          const convert::IllFormedCount count = converter.Convert(source, sink);
          ASSERT_EQ(sink.bytes, expected.bytes);
          EXPECT_EQ(count.sequences, expectedCount.sequences);
          EXPECT_EQ(count.firstOffset, expectedCount.firstOffset);
        }
      }
    }
  }
}

// One converter serves text after text; nothing of one leaks into the next.
TEST(CliStreamConverter, EachTextStartsAfresh) {
  convert::PluginShelf shelf(PELKAM_PLUGIN_DIR);
  convert::StreamConverter converter(convert::RouteFor(shelf, Charset::kUtf16, Charset::kUtf8),
                                     "UTF-16", 3);
  RecordingSink sink;
  for (const char* text : {"FEFF 0041", "4200", "FEFF 00", "4300"}) {
    const Bytes input = Hex(text);
    PatternSource source(input, {1});
    try {
      converter.Convert(source, sink);
    } catch (const convert::BadInput& bad) {
      EXPECT_STREQ(bad.what(), "incomplete character at end of input at byte 2");
    }
  }
  EXPECT_EQ(sink.bytes, Hex("41 42 43"));
}

}  // namespace
}  // namespace pelkam::test
