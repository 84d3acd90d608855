// SPDX-License-Identifier: MIT
// Constant tables of the UTF-8 -> UTF-16 vector blocks
// (blocks/utf8_to_utf16_blocks.h).
#ifndef PELKAM_CORE_BLOCKS_UTF8_TO_UTF16_TABLES_H
#define PELKAM_CORE_BLOCKS_UTF8_TO_UTF16_TABLES_H

#include <stddef.h>
#include <stdint.h>

namespace pelkam::charset::simd {

// A block of UTF-8 is first decoded into one 16-bit unit per input byte, the
// unit being right only where a character ends. For each 8-bit mask of the
// lanes that hold character ends, the shuffle gathers those lanes to the
// front of a 16-byte vector (byte indices for a table lookup; 0x80 fills the
// rest with zero on either instruction set) and the byte count says how many
// bytes that makes. Byte arrays only, so the tables sit in read-only data
// and need no relocation; two arrays, so that each is indexed from its own
// base in one instruction.
struct alignas(16) Utf16GatherShuffles {
  uint8_t lanes[256][16];
};
struct Utf16GatherBytes {
  uint8_t count[256];
};

constexpr Utf16GatherShuffles MakeUtf16GatherShuffles() {
  Utf16GatherShuffles table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned kept = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((mask >> lane & 1) == 0) continue;
      table.lanes[mask][2 * kept] = static_cast<uint8_t>(2 * lane);
      table.lanes[mask][2 * kept + 1] = static_cast<uint8_t>(2 * lane + 1);
      ++kept;
    }
    for (unsigned byte = 2 * kept; byte < 16; ++byte) table.lanes[mask][byte] = 0x80;
  }
  return table;
}

constexpr Utf16GatherBytes MakeUtf16GatherBytes() {
  Utf16GatherBytes table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned kept = 0;
    for (unsigned lane = 0; lane < 8; ++lane) kept += mask >> lane & 1;
    table.count[mask] = static_cast<uint8_t>(2 * kept);
  }
  return table;
}

inline constexpr Utf16GatherShuffles kUtf16GatherShuffles = MakeUtf16GatherShuffles();
inline constexpr Utf16GatherBytes kUtf16GatherBytes = MakeUtf16GatherBytes();

// The faults of a byte given the byte before it, by three lookups of 16
// (the high nibble of the byte before, its low nibble, the high nibble of
// the byte), ANDed: bit k is set in all three exactly where the pair falls
// in box k below, so the AND is not zero exactly where some box holds the
// pair. The boxes are the ways a pair of bytes can be wrong: a lead not
// followed by a continuation, a continuation behind ASCII, the overlong
// and out-of-range second bytes. Bit 7 is two continuations in a row,
// a fault exactly where the byte is not the third or fourth of a longer
// character: the block code flips it there.
struct Utf8FaultNibbles {
  uint8_t prevHigh[16];
  uint8_t prevLow[16];
  uint8_t high[16];
};

struct Utf8FaultBox {
  uint16_t prevHigh;  // bit n: the high nibble n of the byte before
  uint16_t prevLow;   // bit n: its low nibble n
  uint16_t high;      // bit n: the high nibble n of the byte
};

constexpr uint16_t NibbleRange(unsigned first, unsigned last) {
  return static_cast<uint16_t>((2u << last) - (1u << first));
}

inline constexpr uint16_t kAnyNibble = 0xFFFF;
inline constexpr uint16_t kContinuationNibbles = NibbleRange(0x8, 0xB);
inline constexpr uint16_t kLeadNibbles = NibbleRange(0xC, 0xF);
inline constexpr Utf8FaultBox kUtf8FaultBoxes[8] = {
    // a lead, then ASCII or another lead
    {kLeadNibbles, kAnyNibble, static_cast<uint16_t>(NibbleRange(0x0, 0x7) | kLeadNibbles)},
    // ASCII, then a continuation
    {NibbleRange(0x0, 0x7), kAnyNibble, kContinuationNibbles},
    // C0 and C1: overlong
    {NibbleRange(0xC, 0xC), NibbleRange(0x0, 0x1), kContinuationNibbles},
    // E0 80..9F: overlong
    {NibbleRange(0xE, 0xE), NibbleRange(0x0, 0x0), NibbleRange(0x8, 0x9)},
    // ED A0..BF: a surrogate
    {NibbleRange(0xE, 0xE), NibbleRange(0xD, 0xD), NibbleRange(0xA, 0xB)},
    // F0 80..8F overlong, F5..FF 80..8F beyond U+10FFFF
    {NibbleRange(0xF, 0xF), static_cast<uint16_t>(NibbleRange(0x0, 0x0) | NibbleRange(0x5, 0xF)),
     NibbleRange(0x8, 0x8)},
    // F4..FF 90..BF: beyond U+10FFFF
    {NibbleRange(0xF, 0xF), NibbleRange(0x4, 0xF), NibbleRange(0x9, 0xB)},
    // two continuations
    {kContinuationNibbles, kAnyNibble, kContinuationNibbles},
};

constexpr Utf8FaultNibbles MakeUtf8FaultNibbles() {
  Utf8FaultNibbles table{};
  for (unsigned bit = 0; bit < 8; ++bit) {
    const Utf8FaultBox& box = kUtf8FaultBoxes[bit];
    for (unsigned n = 0; n < 16; ++n) {
      if (box.prevHigh >> n & 1) table.prevHigh[n] |= static_cast<uint8_t>(1u << bit);
      if (box.prevLow >> n & 1) table.prevLow[n] |= static_cast<uint8_t>(1u << bit);
      if (box.high >> n & 1) table.high[n] |= static_cast<uint8_t>(1u << bit);
    }
  }
  return table;
}

inline constexpr Utf8FaultNibbles kUtf8FaultNibbles = MakeUtf8FaultNibbles();
inline constexpr uint8_t kUtf8TwoContinuations = 0x80;

// All ones by the high nibble of a lead of four bytes.
struct Utf8FourByteLeadNibbles {
  uint8_t lanes[16];
};
inline constexpr Utf8FourByteLeadNibbles kUtf8FourByteLeadNibbles = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}};
}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_BLOCKS_UTF8_TO_UTF16_TABLES_H
