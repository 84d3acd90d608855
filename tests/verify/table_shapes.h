// SPDX-License-Identifier: MIT
// Texts for the table sweeps: each puts one pair or triple of bytes (or one
// unit, or one pattern of character lengths) into one lane of a block that
// the vector paths classify by their tables, among filler of one block kind,
// behind a lead of ASCII long enough that the call goes to the blocks and
// the block stands at a known place. UTF-16 texts are built big-endian.
#ifndef PELKAM_TESTS_VERIFY_TABLE_SHAPES_H
#define PELKAM_TESTS_VERIFY_TABLE_SHAPES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "bytes.h"

namespace pelkam::verify {

// Where the swept block starts: behind this many bytes of ASCII (UTF-8
// bytes, or UTF-16 bytes of ASCII units), which the blocks take four at a
// time, so that a call is long enough for the blocks and they load the
// swept block exactly there.
inline constexpr size_t kSweptBlockAt = 64;
inline constexpr size_t kSweptBlockBytes = 16;

// The UTF-8 decoder's block kinds, each chosen by the largest byte of a
// block: characters of up to 2, 3 or 4 bytes.
struct Utf8Kind {
  const char* name;
  int longest;           // 2, 3 or 4
  unsigned pastLargest;  // no byte of a block of this kind is as large
  test::Bytes filler;    // one character of the kind's longest length
};
std::span<const Utf8Kind> Utf8Kinds();

// The kind the decoder gives a block, by its largest byte (0 for all
// ASCII, which goes to the ASCII run instead).
int Utf8KindOf(std::span<const uint8_t> block);

// `piece` with the first byte at `lane` of the swept block, the block filled
// by the kind's filler around it: ASCII and fillers before it up to the
// lane, the continuation bytes that complete the character the piece ends
// in (the smallest well-formed ones), then filler up to two blocks past the
// swept one. The block and the one after it are of the kind.
test::Bytes Utf8PieceText(const Utf8Kind& kind, std::span<const uint8_t> piece, size_t lane);

// Fillers of the UTF-16 block kinds: 2-byte characters, 3-byte ones below
// and above the surrogates, and surrogate pairs. One unit of another class
// among them makes the block a mix of BMP characters, or ASCII with pairs.
struct Utf16Kind {
  const char* name;
  uint32_t filler;  // a scalar value, one or two units
};
std::span<const Utf16Kind> Utf16Kinds();

// `units` (big-endian, whole or not) with its first unit at `lane` of the
// swept block, among the kind's filler: units of ASCII and fillers before it
// up to the lane, filler behind it up to two blocks past the swept one.
test::Bytes Utf16UnitsText(const Utf16Kind& kind, std::span<const uint8_t> units, size_t lane);

// Every sequence of the given character forms, each taken from `forms` in
// turn at every place, that fills at least `bytes` bytes, ending exactly
// at or past it; `sink` gets the concatenation.
using PieceSink = std::function<void(const test::Bytes&)>;
void ForEachTiling(std::span<const test::Bytes> forms, size_t bytes, const PieceSink& sink);

}  // namespace pelkam::verify

#endif  // PELKAM_TESTS_VERIFY_TABLE_SHAPES_H
