// SPDX-License-Identifier: MIT
// The constant tables of the UTF-16 -> UTF-8
// vector blocks (utf16_to_utf8_blocks.h). Byte arrays only, built
// at compile time, so they sit in read-only data and need no relocation.
//
// Every block writes exactly the bytes of the characters it converts, never
// a byte more, so nothing behind the last character is touched when the call
// stops early. A block's output of `length` bytes is written by stores of a
// fixed size that overlap: the first covers bytes [0, size), the last
// [length - size, length). The tables therefore hold, for each pattern of
// character lengths, the byte indices of every window.
//
// The indices that Lookup32 takes (kThreeByte's, kPairs', kBmpQuarters')
// are stored in the form the layer's Lookup32 reads them in, plus its
// kLookup32Bias, so each of these tables is built once per layer. The 4
// that a block's second half adds to kBmpQuarters' indices keeps every one
// in its register's range in either form: no first-half index is above 11
// in the first register or 19 in the second.
#ifndef PELKAM_CORE_SIMD_UTF16_TO_UTF8_TABLES_H
#define PELKAM_CORE_SIMD_UTF16_TO_UTF8_TABLES_H

#include <stddef.h>
#include <stdint.h>

namespace pelkam::charset::simd {

// Units per block: the tables have an entry for every pattern of eight.
inline constexpr unsigned kUtf16BlockUnits = 8;

// Blocks of 1- and 2-byte characters. The source holds each unit as two
// bytes in a 16-bit lane, lead byte first (only the first one for ASCII);
// `mask` has bit i set when unit i is ASCII. The output is 8..16 bytes long:
// shuffle[0..8) picks output bytes [0, 8), shuffle[8..16) picks
// [length - 8, length). The lengths are a table of their own so that each
// load indexes its table by the mask alone: with both in one, an aarch64
// block adds the second one's offset to the mask first.
struct alignas(16) TwoByteShuffles {
  uint8_t shuffle[256][16];
};
struct TwoByteLengths {
  uint8_t length[256];
};

constexpr unsigned TwoByteLength(unsigned mask) {
  return 2 * kUtf16BlockUnits - static_cast<unsigned>(__builtin_popcount(mask));
}

constexpr TwoByteShuffles MakeTwoByteShuffles() {
  TwoByteShuffles table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    uint8_t bytes[16] = {};
    unsigned length = 0;
    for (unsigned unit = 0; unit < kUtf16BlockUnits; ++unit) {
      bytes[length++] = static_cast<uint8_t>(2 * unit);
      if ((mask >> unit & 1) == 0) bytes[length++] = static_cast<uint8_t>(2 * unit + 1);
    }
    for (unsigned i = 0; i < 8; ++i) {
      table.shuffle[mask][i] = bytes[i];
      table.shuffle[mask][8 + i] = bytes[length - 8 + i];
    }
  }
  return table;
}

constexpr TwoByteLengths MakeTwoByteLengths() {
  TwoByteLengths table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    table.length[mask] = static_cast<uint8_t>(TwoByteLength(mask));
  }
  return table;
}

inline constexpr TwoByteShuffles kTwoByteShuffles = MakeTwoByteShuffles();
inline constexpr TwoByteLengths kTwoByteLengths = MakeTwoByteLengths();

// Blocks of 1- and 3-byte characters. The source is two 16-byte vectors
// of byte pairs, one per unit: the first and second byte of unit i's
// sequence at 2i and 2i + 1, its third at 16 + 2i and an ASCII unit's byte
// at 17 + 2i; `mask` has bit i set when unit i is ASCII. The
// output is 8..24 bytes long and goes out as three 8-byte windows, so that
// no length needs a store shape of its own: first[0..8) picks output bytes
// [0, 8), first[8..16) picks [middle, middle + 8) and last[0..8) picks
// [length - 8, length), with middle = max(0, length - 16), which last[8..12)
// holds as a 32-bit lane, so that a block reads it from the row it loads.
struct alignas(16) ThreeByteTable {
  uint8_t first[256][16];
  uint8_t last[256][16];
};

constexpr unsigned ThreeByteMiddle(unsigned length) { return length >= 16 ? length - 16 : 0; }

constexpr ThreeByteTable MakeThreeByteTable(uint8_t bias) {
  ThreeByteTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    uint8_t bytes[24] = {};
    unsigned length = 0;
    for (unsigned unit = 0; unit < kUtf16BlockUnits; ++unit) {
      if ((mask >> unit & 1) != 0) {
        bytes[length++] = static_cast<uint8_t>(17 + 2 * unit);
      } else {
        bytes[length++] = static_cast<uint8_t>(2 * unit);
        bytes[length++] = static_cast<uint8_t>(2 * unit + 1);
        bytes[length++] = static_cast<uint8_t>(16 + 2 * unit);
      }
    }
    const unsigned middle = ThreeByteMiddle(length);
    for (unsigned i = 0; i < 8; ++i) {
      table.first[mask][i] = static_cast<uint8_t>(bytes[i] + bias);
      table.first[mask][8 + i] = static_cast<uint8_t>(bytes[middle + i] + bias);
      table.last[mask][i] = static_cast<uint8_t>(bytes[length - 8 + i] + bias);
    }
    table.last[mask][8] = static_cast<uint8_t>(middle);
  }
  return table;
}

template <class V>
inline constexpr ThreeByteTable kThreeByte = MakeThreeByteTable(V::kLookup32Bias);

// Blocks of ASCII and surrogate pairs. The source is two 16-byte vectors
// holding four planes of eight bytes, byte k of every unit's sequence at
// 8 * k + unit: a high surrogate's lane holds its pair's 4-byte sequence, an
// ASCII unit's lane its byte in the first plane, a low half's lane is not
// used. `mask` has bit i set when unit i is a high surrogate; one in the
// last lane waits for the next block, as its low half lies beyond. The
// output is at most 16 bytes long (two bytes per unit at most), and at least
// 8 whenever the block holds a pair; shuffle[0..8) picks output bytes
// [0, 8), shuffle[8..16) picks [length - 8, length); length is 0 for masks
// with no pair before the last lane. `units` is how many units the block
// takes.
struct alignas(16) PairTable {
  uint8_t shuffle[256][16];
  uint8_t length[256];
  uint8_t units[256];
};

constexpr PairTable MakePairTable(uint8_t bias) {
  PairTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    uint8_t bytes[32] = {};
    unsigned length = 0;
    unsigned unit = 0;
    while (unit < kUtf16BlockUnits) {
      if ((mask >> unit & 1) == 0) {
        bytes[length++] = static_cast<uint8_t>(unit);
        unit += 1;
      } else if (unit + 1 < kUtf16BlockUnits) {
        for (unsigned b = 0; b < 4; ++b) bytes[length++] = static_cast<uint8_t>(8 * b + unit);
        unit += 2;
      } else {
        break;  // a high surrogate in the last lane
      }
    }
    if (length > 16 || length < 8) continue;  // never looked up
    for (unsigned i = 0; i < 8; ++i) {
      table.shuffle[mask][i] = static_cast<uint8_t>(bytes[i] + bias);
      table.shuffle[mask][8 + i] = static_cast<uint8_t>(bytes[length - 8 + i] + bias);
    }
    table.length[mask] = static_cast<uint8_t>(length);
    table.units[mask] = static_cast<uint8_t>(unit);
  }
  return table;
}

template <class V>
inline constexpr PairTable kPairs = MakePairTable(V::kLookup32Bias);

// Four units of any BMP characters, by halves of a block. The source is two
// 16-byte vectors holding three planes of eight bytes, byte k of every
// unit's sequence at 8 * k + unit (for the first half of a block; the
// second adds 4 to every index). `classes` holds two bits per unit, its
// sequence length minus one. The output is 4..12 bytes long and goes out as
// three 4-byte stores: shuffle[0..4) picks output bytes [0, 4),
// shuffle[4..8) picks [middle, middle + 4), shuffle[8..12) picks
// [length - 4, length), with middle = min(4, length - 4).
struct alignas(16) BmpQuarterTable {
  uint8_t shuffle[256][16];
  uint8_t length[256];
  uint8_t middle[256];
};

constexpr BmpQuarterTable MakeBmpQuarterTable(uint8_t bias) {
  BmpQuarterTable table{};
  for (unsigned classes = 0; classes < 256; ++classes) {
    uint8_t bytes[12] = {};
    unsigned length = 0;
    bool valid = true;
    for (unsigned unit = 0; unit < 4; ++unit) {
      const unsigned count = (classes >> (2 * unit) & 3) + 1;
      if (count > 3) valid = false;
      for (unsigned b = 0; b < count && b < 3; ++b) {
        bytes[length++] = static_cast<uint8_t>(8 * b + unit);
      }
    }
    if (!valid) continue;  // never looked up
    const unsigned middle = length - 4 < 4 ? length - 4 : 4;
    for (unsigned i = 0; i < 4; ++i) {
      table.shuffle[classes][i] = static_cast<uint8_t>(bytes[i] + bias);
      table.shuffle[classes][4 + i] = static_cast<uint8_t>(bytes[middle + i] + bias);
      table.shuffle[classes][8 + i] = static_cast<uint8_t>(bytes[length - 4 + i] + bias);
    }
    table.length[classes] = static_cast<uint8_t>(length);
    table.middle[classes] = static_cast<uint8_t>(middle);
  }
  return table;
}

template <class V>
inline constexpr BmpQuarterTable kBmpQuarters = MakeBmpQuarterTable(V::kLookup32Bias);

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_UTF16_TO_UTF8_TABLES_H
