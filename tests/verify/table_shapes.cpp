// SPDX-License-Identifier: MIT
#include "table_shapes.h"

#include <algorithm>
#include <stdexcept>

namespace pelkam::verify {

using test::Bytes;

namespace {

constexpr size_t kTextEnd = kSweptBlockAt + 3 * kSweptBlockBytes;

void Append(Bytes& text, std::span<const uint8_t> more) {
  text.insert(text.end(), more.begin(), more.end());
}

// The bytes a byte from C0 up leads by its high nibble, as the blocks count
// them, F8..FF too: a pair that is ill-formed only by the table's cell of
// it then stands among the continuations the blocks expect, so that no
// other fault in the block hides a cell that misses it.
unsigned LengthByHighNibble(uint8_t lead) {
  if (lead < 0xC0) return lead < 0x80 ? 1 : 0;
  return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The continuation bytes that complete the character the text ends in, when
// it ends in a lead and continuations short of the lead's length: the
// smallest second byte the lead allows, then 80s.
void CompleteLastCharacter(Bytes& text) {
  size_t at = text.size();
  while (at > 0 && (text[at - 1] & 0xC0) == 0x80) --at;
  if (at == 0) return;
  const uint8_t lead = text[at - 1];
  const size_t have = text.size() - at + 1;
  const unsigned length = LengthByHighNibble(lead);
  for (size_t n = have; n < length; ++n) {
    text.push_back(n == 1 && lead == 0xE0 ? 0xA0 : n == 1 && lead == 0xF0 ? 0x90 : 0x80);
  }
}

const Utf8Kind kUtf8Kinds[] = {
    {"TwoByte", 2, 0xE0, {0xC3, 0xA9}},
    {"ThreeByte", 3, 0xF0, {0xE4, 0xB8, 0xAD}},
    {"FourByte", 4, 0x100, {0xF0, 0x9F, 0x98, 0x80}},
};

const Utf16Kind kUtf16Kinds[] = {
    {"TwoByte", 0x00E9},
    {"ThreeByte", 0x4E2D},
    {"ThreeByteHigh", 0xFFFD},
    {"Pairs", 0x1F600},
};

}  // namespace

std::span<const Utf8Kind> Utf8Kinds() { return kUtf8Kinds; }

int Utf8KindOf(std::span<const uint8_t> block) {
  const uint8_t largest = *std::max_element(block.begin(), block.end());
  return largest < 0x80 ? 0 : largest < 0xE0 ? 2 : largest < 0xF0 ? 3 : 4;
}

Bytes Utf8PieceText(const Utf8Kind& kind, std::span<const uint8_t> piece, size_t lane) {
  Bytes text(kSweptBlockAt + lane % kind.filler.size(), 0x41);
  while (text.size() < kSweptBlockAt + lane) Append(text, kind.filler);
  Append(text, piece);
  CompleteLastCharacter(text);
  while (text.size() < kTextEnd) Append(text, kind.filler);
  return text;
}

std::span<const Utf16Kind> Utf16Kinds() { return kUtf16Kinds; }

Bytes Utf16UnitsText(const Utf16Kind& kind, std::span<const uint8_t> units, size_t lane) {
  const Bytes filler = test::EncodeUtf16BE(kind.filler);
  const Bytes ascii = {0x00, 0x41};
  Bytes text;
  while (text.size() < kSweptBlockAt + 2 * lane % filler.size()) Append(text, ascii);
  while (text.size() < kSweptBlockAt + 2 * lane) Append(text, filler);
  Append(text, units);
  while (text.size() < kTextEnd) Append(text, filler);
  return text;
}

void ForEachTiling(std::span<const Bytes> forms, size_t bytes, const PieceSink& sink) {
  Bytes text;
  const std::function<void()> extend = [&] {
    if (text.size() >= bytes) {
      sink(text);
      return;
    }
    for (const Bytes& form : forms) {
      const size_t before = text.size();
      Append(text, form);
      extend();
      text.resize(before);
    }
  };
  extend();
}

}  // namespace pelkam::verify
