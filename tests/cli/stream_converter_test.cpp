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
  for (const Route& r : {Route{Charset::kUtf8, Charset::kUtf16, "text.utf8", "text.utf16"},
                         Route{Charset::kUtf8, Charset::kUtf16BE, "text.utf8", "text.utf16be"},
                         Route{Charset::kUtf16, Charset::kUtf8, "text-be-mark.utf16", "text.utf8"},
                         Route{Charset::kUtf16, Charset::kUtf8, "text.utf16", "text.utf8"},
                         Route{Charset::kUtf16LE, Charset::kUtf8, "text.utf16le", "text.utf8"}}) {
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
