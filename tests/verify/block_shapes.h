// SPDX-License-Identifier: MIT
// Texts for the block-shape sweeps: tables of the characters and bytes at
// which the vector paths' lane arithmetic turns over, and loops that put
// them into every lane of up to three 16-byte blocks. UTF-16 texts are built
// big-endian; the sweep turns them into each export's order.
#ifndef PELKAM_TESTS_VERIFY_BLOCK_SHAPES_H
#define PELKAM_TESTS_VERIFY_BLOCK_SHAPES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "bytes.h"

namespace pelkam::verify {

inline constexpr size_t kBlockBytes = 16;

// Scalar values at the edges of the classes the encodings and their leads
// split the code space into: U+007F/0080, U+07FF/0800, the ends of each
// 3-byte lead's range (E0, E1..EC, ED, EE..EF), U+D7FF, U+E000, U+FFFD,
// U+FFFF, U+10000, U+10FFFF and the ends of each 4-byte lead's range, with
// the unit edges 00FF/0100 and the mark.
std::span<const uint32_t> BoundaryCharacters();

// One character or byte sequence to place among filler.
struct Special {
  std::string name;
  test::Bytes bytes;
};

// Every boundary character in UTF-8; the surrogate edges in UTF-8 form;
// every lead class followed by every class of second byte; every byte that
// is never well-formed; stray and surplus continuations; and every cut-off
// sequence of each lead class.
const std::vector<Special>& Utf8Specials();

// Every boundary character in UTF-16; the four surrogate edges alone; high
// halves before high halves, after low ones and before boundary units; half
// a unit, and a pair cut inside its low half.
const std::vector<Special>& Utf16BESpecials();

enum class FillerKind { Ascii, TwoByte, ThreeByte, Pairs };
inline constexpr FillerKind kFillerKinds[] = {FillerKind::Ascii, FillerKind::TwoByte,
                                              FillerKind::ThreeByte, FillerKind::Pairs};
std::string Name(FillerKind kind);
void PrintTo(FillerKind kind, std::ostream* os);

using TextSink = std::function<void(const test::Bytes&)>;

// Filler of `kind` with the special at every byte offset of the first three
// blocks (five for ASCII, whose runs go four blocks at a time), each once
// with two blocks of filler behind it and once ending the text.
void ForEachUtf8LaneText(FillerKind kind, std::span<const Special> specials, const TextSink& sink);
void ForEachUtf16BELaneText(FillerKind kind, std::span<const Special> specials,
                            const TextSink& sink);

// The UTF-8 form (or the big-endian unit) repeated to fill `blocks` blocks,
// behind blocks - 1 ASCII bytes (units) and before three.
test::Bytes UniformUtf8(uint32_t cp, unsigned blocks);
test::Bytes UniformUtf16BE(uint16_t unit, unsigned blocks);

// Two boundary characters (or, for UTF-16, also lone surrogates) taking
// turns through three blocks, behind 0 to 3 ASCII bytes.
void ForEachUtf8PairText(const TextSink& sink);
void ForEachUtf16BEPairText(const TextSink& sink);

// Seeded random texts of 1 to 5 blocks, their characters drawn from the
// boundary classes (mostly at their edges), one in four with a special.
void ForEachRandomUtf8Text(uint32_t seed, size_t count, const TextSink& sink);
void ForEachRandomUtf16BEText(uint32_t seed, size_t count, const TextSink& sink);

}  // namespace pelkam::verify

#endif  // PELKAM_TESTS_VERIFY_BLOCK_SHAPES_H
