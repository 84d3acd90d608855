// SPDX-License-Identifier: MIT
#include "texts.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace pelkam::verify {

namespace {

// Draws a scalar value of the given UTF-8 length, now and then one at an end
// of its range or a character that the mark logic could mistake.
uint32_t RandomScalar(std::mt19937& random, size_t utf8Length) {
  struct Range {
    uint32_t first, last;
    std::initializer_list<uint32_t> special;
  };
  static const Range kRanges[] = {
      {0x00, 0x7F, {0x00, 0x41, 0x7F}},
      {0x80, 0x7FF, {0x80, 0xE9, 0x7FF}},
      {0x800, 0xFFFF, {0x800, 0xD7FF, 0xE000, 0xFEFF, 0xFFFE, 0xFFFF}},
      {0x10000, 0x10FFFF, {0x10000, 0x1F600, 0x10FFFF}},
  };
  // utf8Length must be 1 to 4; it is not checked before it picks the row.
  const Range& range = kRanges[utf8Length - 1];
  // One draw in four comes from the special values, which a uniform draw from up to a million
  // values would seldom hit.
  if (random() % 4 == 0) {
    return *(range.special.begin() + random() % range.special.size());
  }
  // Draws again on a surrogate, which is no scalar value. Only the 3-byte range holds them, 2048
  // of its 63488 values, so a repeat is rare.
  for (;;) {
    const uint32_t cp = range.first + random() % (range.last - range.first + 1);
    if (cp < 0xD800 || cp > 0xDFFF) return cp;
  }
}

// Gives one text per offset, not one per offset and error: the errors take turns. With 14 errors,
// a text of 20 bytes gives 21 texts, and the first error stands at offsets 0 and 14. `errors` must
// not be empty, as its size is the divisor.
std::vector<test::Bytes> WithErrorAtEveryOffset(const test::Bytes& text,
                                                const std::vector<test::Bytes>& errors) {
  std::vector<test::Bytes> texts;
  // The end counts as an offset too, so an empty text still gives one result, the error alone.
  for (size_t offset = 0; offset <= text.size(); ++offset) {
    const test::Bytes& error = errors[offset % errors.size()];
    // Offsets count bytes, not characters, so the error may also split a character in two.
    test::Bytes broken(text.begin(), text.begin() + static_cast<ptrdiff_t>(offset));
    broken.insert(broken.end(), error.begin(), error.end());
    broken.insert(broken.end(), text.begin() + static_cast<ptrdiff_t>(offset), text.end());
    texts.push_back(std::move(broken));
  }
  return texts;
}

}  // namespace

std::optional<std::string> TestDataDir() {
  const std::string dir = PELKAM_TESTDATA_DIR;
  if (!std::filesystem::is_directory(dir)) return std::nullopt;
  return dir;
}

test::Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  test::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

std::vector<test::Bytes> Lines(const test::Bytes& text) {
  std::vector<test::Bytes> lines(1);
  for (uint8_t byte : text) {
    if (byte == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(byte);
    }
  }
  // A final newline ends the last line and opens no new one: "a\n\nb\n" gives "a", "" and "b". An
  // empty text gives no lines.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// The standard fixes the output of mt19937, and plain remainders stand in for library
// distributions, whose results may differ between implementations. A seed therefore names the same
// text everywhere.
test::Bytes RandomUtf8(uint32_t seed, size_t characters) {
  std::mt19937 random(seed);
  test::Bytes text;
  for (size_t i = 0; i < characters; ++i) {
    // The length is drawn first, so each of the four is equally likely despite their very
    // different ranges.
    const test::Bytes utf8 = test::EncodeUtf8(RandomScalar(random, 1 + random() % 4));
    text.insert(text.end(), utf8.begin(), utf8.end());
  }
  return text;
}

// Draws in the same order as RandomUtf8, so the same seed and count give the same characters in
// both encodings.
test::Bytes RandomUtf16BE(uint32_t seed, size_t characters) {
  std::mt19937 random(seed);
  test::Bytes text;
  for (size_t i = 0; i < characters; ++i) {
    const test::Bytes utf16 = test::EncodeUtf16BE(RandomScalar(random, 1 + random() % 4));
    text.insert(text.end(), utf16.begin(), utf16.end());
  }
  return text;
}

std::vector<test::Bytes> WithUtf8ErrorAtEveryOffset(const test::Bytes& text) {
  static const std::vector<test::Bytes> kErrors = {
      test::Hex("80"),          test::Hex("C3"),          test::Hex("E2 82"),
      test::Hex("F0 9F 98"),    test::Hex("C0 80"),       test::Hex("E0 9F BF"),
      test::Hex("ED A0 80"),    test::Hex("F0 8F BF BF"), test::Hex("F4 90 80 80"),
      test::Hex("F5 80 80 80"), test::Hex("F8"),          test::Hex("FF"),
      test::Hex("C3 41"),       test::Hex("BF BF"),
  };
  return WithErrorAtEveryOffset(text, kErrors);
}

std::vector<test::Bytes> WithUtf16BEErrorAtEveryOffset(const test::Bytes& text) {
  // The single byte 41 puts all units behind it one byte out of step: at offset 5, 00 41 00 42 00
  // 43 becomes 00 41 00 42 00 41 43.
  static const std::vector<test::Bytes> kErrors = {
      test::Hex("DC 00"),       test::Hex("D8 3D"), test::Hex("D8 3D 00 41"), test::Hex("DF FF"),
      test::Hex("DB FF D8 00"), test::Hex("41"),    test::Hex("FE FF"),       test::Hex("FF FE"),
  };
  return WithErrorAtEveryOffset(text, kErrors);
}

}  // namespace pelkam::verify
