// SPDX-License-Identifier: MIT
// The streaming loop in-process, with sources that return short reads as
// pipes and terminals do: any read pattern and buffer size gives the bytes
// of one call over the whole text, and no write exceeds the output buffer.
#include "stream_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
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
  // Keeps a reference to the text, so the caller's bytes must outlive the source; the pattern must
  // have at least one entry, since Read takes the read count modulo its length.
  PatternSource(const Bytes& text, std::vector<size_t> pattern)
      : text_(text), pattern_(std::move(pattern)) {}
  // Returns 0 once the text is used up, which ends the input. With the pattern {7, 4, 0}, a text
  // of 30 bytes and 9 bytes asked for each time, the reads give 7, 4, 9, 7, 3 and then 0.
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
  // An empty write counts as a failure. The bytes pile up across writes, and across conversions if
  // the sink is shared, while the largest single write is kept for checking against the buffer
  // size.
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
  // Single-byte reads split every multi-byte character; the mixed patterns move the split about,
  // and {0} fills whatever room the converter offers.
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
    // The small sizes lie around the length of one character, where a character is most likely to
    // straddle the end of the buffer; 65536 is the roomy case.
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
        // A buffer smaller than the longest output of one character cannot bound the writes by its
        // own size, so below kMaxCharacterOutput that constant is the limit.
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
  // Puts the bad bytes first and again after every 98 bytes of text, then the end bytes once. A
  // text of 200 bytes with 5 bad bytes and 3 end bytes gives 5 + (98 + 5) + (98 + 5) + (4 + 5) + 3
  // = 223 bytes. As 98 is even, UTF-16 code units stay whole, though a cut may fall within a
  // longer character.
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
  // The last case splices in nothing, so that its byte order mark stays at the very start; its
  // only added ill-formed input is the lone trail surrogate and the odd byte at the end.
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
      // The yardstick is the converter itself with a large buffer and full reads, so this test
      // shows only that results agree with each other; the model decoders below check what they
      // should be.
      convert::StreamConverter whole(convert::RouteFor(shelf, c.from, c.to), name, 65536, settings);
      PatternSource all(c.input, {0});
      RecordingSink expected;
      const convert::IllFormedCount expectedCount = whole.Convert(all, expected);
      // Without an ill-formed sequence in the input, the comparisons below would prove nothing
      // about skipping or replacing.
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
          // The offset counts from the start of the whole input, so it must not shift with the
          // read or buffer in which the sequence turns up.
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
  // The first text is marked big-endian. The second has no mark and must be read as little-endian,
  // giving 42; a byte order left over from the first would make it U+4200. The third breaks off
  // after its mark, and neither its order nor its stray 00 may reach the fourth.
  for (const char* text : {"FEFF 0041", "4200", "FEFF 00", "4300"}) {
    const Bytes input = Hex(text);
    PatternSource source(input, {1});
    try {
      converter.Convert(source, sink);
    } catch (const convert::BadInput& bad) {
      // Byte 2 is counted from the start of this text, just past the two bytes of its mark, and
      // not from the texts before it.
      EXPECT_STREQ(bad.what(), "incomplete character at end of input at byte 2");
    }
  }
  EXPECT_EQ(sink.bytes, Hex("41 42 43"));
}

// What a decoder that replaces makes of the bytes, written as the WHATWG
// Encoding standard's decoders are, step by step, apart from the code under
// test: the code points, with kError for each ill-formed sequence, and the
// offset of each error's first byte.
constexpr uint32_t kError = 0x110000;

// Each kError in cps has one entry in errorOffsets, in the same order. kError lies just past
// U+10FFFF, so no decoded character can be mistaken for it.
struct Decoded {
  std::vector<uint32_t> cps;
  std::vector<uint64_t> errorOffsets;
};

// Holds one unfinished character: how many continuation bytes it needs and has seen, the range
// allowed for the next one, and where it started. ED A0 80 gives three errors, at 0, 1 and 2: A0
// is above the 9F allowed after ED, and then A0 and 80 each fail as a first byte.
Decoded DecodeUtf8Model(const Bytes& bytes) {
  Decoded d;
  uint32_t cp = 0;
  int needed = 0;
  int seen = 0;
  uint8_t lower = 0x80;
  uint8_t upper = 0xBF;
  uint64_t start = 0;
  // The loop does not advance by itself, because a byte that breaks a character has to be read a
  // second time.
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t b = bytes[i];
    if (needed == 0) {
      start = i++;
      if (b <= 0x7F) {
        d.cps.push_back(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // After E0 the raised lower bound shuts out overlong forms; after ED the lowered upper
        // bound shuts out the surrogates.
        lower = b == 0xE0 ? 0xA0 : 0x80;
        upper = b == 0xED ? 0x9F : 0xBF;
        needed = 2;
        cp = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        // F0 likewise rules out overlong forms, and F4 anything above U+10FFFF.
        lower = b == 0xF0 ? 0x90 : 0x80;
        upper = b == 0xF4 ? 0x8F : 0xBF;
        needed = 3;
        cp = b & 0x07;
      } else {
        d.cps.push_back(kError);
        d.errorOffsets.push_back(start);
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The byte is looked at again, as the start of what follows.
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      d.cps.push_back(kError);
      d.errorOffsets.push_back(start);
      continue;
    }
    ++i;
    // The narrowed range holds for the second byte only; later ones may be anything from 80 to BF.
    lower = 0x80;
    upper = 0xBF;
    // Each byte adds six bits: E2 82 AC goes from 2 to 82 to 20AC.
    cp = cp << 6 | (b & 0x3F);
    if (++seen == needed) {
      d.cps.push_back(cp);
      needed = seen = 0;
    }
  }
  // A character cut off by the end is one error, however many of its bytes were there.
  if (needed != 0) {
    d.cps.push_back(kError);
    d.errorOffsets.push_back(start);
  }
  return d;
}

// A lead surrogate is held until the next unit settles it. The byte order comes from the caller,
// and FEFF is decoded like any other unit, not taken as a mark.
Decoded DecodeUtf16Model(const Bytes& bytes, bool bigEndian) {
  Decoded d;
  std::optional<uint32_t> leadSurrogate;
  uint64_t leadAt = 0;
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const uint32_t unit =
        bigEndian ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i]);
    if (leadSurrogate) {
      const uint32_t lead = *leadSurrogate;
      leadSurrogate.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // D83D DE00 gives 10000 + F400 + 200 = 1F600, in hexadecimal.
        d.cps.push_back(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // Only the lead is an error here; the unit after it goes on to be judged by itself. D800
      // D800 DC00 is thus one error at 0, then U+10000.
      d.cps.push_back(kError);
      d.errorOffsets.push_back(leadAt);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      leadSurrogate = unit;
      leadAt = i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      d.cps.push_back(kError);
      d.errorOffsets.push_back(i);
    } else {
      d.cps.push_back(unit);
    }
  }
  // A held lead and an odd last byte together make a single error, placed at the lead; an odd byte
  // alone is placed at its own offset.
  if (leadSurrogate || i < bytes.size()) {
    d.cps.push_back(kError);
    d.errorOffsets.push_back(leadSurrogate ? leadAt : i);
  }
  return d;
}

// An error becomes U+FFFD, or nothing when skipping. Every target but UTF-8 is written as UTF-16BE
// without a mark, so a route to another form needs a change here.
Bytes EncodeAll(const std::vector<uint32_t>& cps, Charset to, bool skip) {
  Bytes out;
  for (const uint32_t cp : cps) {
    if (cp == kError && skip) continue;
    const uint32_t c = cp == kError ? 0xFFFD : cp;
    const Bytes one = to == Charset::kUtf8 ? EncodeUtf8(c) : EncodeUtf16BE(c);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// Random bytes, mostly of the kinds that start, continue or break
// characters, at random buffer sizes and reads, against the model.
TEST(CliStreamConverter, SkipAndReplaceAgreeWithAModelDecoder) {
  convert::PluginShelf shelf(PELKAM_PLUGIN_DIR);
  // The fixed seed gives the same inputs on every run, so a failing round can be repeated; adding
  // or reordering draws changes all the rounds after it.
  std::mt19937 random(20261231);
  // These lie on both sides of the bounds in DecodeUtf8Model, such as 8F and 90, 9F and A0, C1 and
  // C2, F4 and F5.
  const Bytes utf8Bytes =
      Hex("00 41 7F 80 8F 90 9F A0 BB BD BF C0 C1 C2 DF E0 E1 ED EE EF F0 F1 F4 F5 FF");
  const std::vector<uint32_t> units = {0x0041, 0x00E9, 0xD800, 0xDBFF,
                                       0xDC00, 0xDFFF, 0xFEFF, 0xFFFE};
  struct ModelRoute {
    Charset from, to;
  };
  for (const ModelRoute r :
       {ModelRoute{Charset::kUtf8, Charset::kUtf16BE}, ModelRoute{Charset::kUtf8, Charset::kUtf8},
        ModelRoute{Charset::kUtf16LE, Charset::kUtf8},
        ModelRoute{Charset::kUtf16BE, Charset::kUtf16BE}}) {
    for (int round = 0; round < 400; ++round) {
      Bytes input;
      // From 0 to 23, so empty input is tried too; for UTF-16 this counts units, not bytes.
      const size_t length = random() % 24;
      for (size_t i = 0; i < length; ++i) {
        if (r.from == Charset::kUtf8) {
          input.push_back(utf8Bytes[random() % utf8Bytes.size()]);
        } else {
          const uint32_t unit = units[random() % units.size()];
          const Bytes be = {static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit)};
          const Bytes one = r.from == Charset::kUtf16BE ? be : SwapUnits(be);
          input.insert(input.end(), one.begin(), one.end());
        }
      }
      // About a quarter of the UTF-16 inputs end in half a unit.
      if (r.from != Charset::kUtf8 && random() % 4 == 0) input.push_back(0xD8);
      const Decoded model = r.from == Charset::kUtf8
                                ? DecodeUtf8Model(input)
                                : DecodeUtf16Model(input, r.from == Charset::kUtf16BE);
      const size_t size = 1 + random() % 9;
      // The first length may be 0, a read of as much as asked; the second is at least 1.
      const std::vector<size_t> pattern = {random() % 4, 1 + random() % 3};
      // Both actions run on the same input, since only the output may differ: the count and the
      // first offset must match the model either way.
      for (const bool skip : {false, true}) {
        SCOPED_TRACE(std::string(convert::CanonicalName(r.from)) + " -> " +
                     std::string(convert::CanonicalName(r.to)) + (skip ? " skip [" : " replace [") +
                     ToHex(input) + "] at buffer size " + std::to_string(size));
        const convert::ConversionSettings settings{
            skip ? convert::IllFormedAction::kSkip : convert::IllFormedAction::kReplace, false};
        convert::StreamConverter converter(convert::RouteFor(shelf, r.from, r.to),
                                           std::string(convert::CanonicalName(r.from)), size,
                                           settings);
        PatternSource source(input, pattern);
        RecordingSink sink;
        const convert::IllFormedCount count = converter.Convert(source, sink);
        ASSERT_EQ(sink.bytes, EncodeAll(model.cps, r.to, skip));
        ASSERT_EQ(count.sequences, model.errorOffsets.size());
        // Without errors the model has no first offset to compare, and front() needs a vector that
        // is not empty.
        if (count.sequences > 0) {
          ASSERT_EQ(count.firstOffset, model.errorOffsets.front());
        }
      }
    }
  }
}

}  // namespace
}  // namespace pelkam::test
