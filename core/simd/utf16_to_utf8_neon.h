// UTF-16 -> UTF-8 in blocks of eight units with Advanced SIMD (aarch64).
// Part of utf16_to_utf8.h, which includes it after the character-at-a-time
// routines.
#ifndef PELKAM_CORE_SIMD_UTF16_TO_UTF8_NEON_H
#define PELKAM_CORE_SIMD_UTF16_TO_UTF8_NEON_H

#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

#include "byte_order.h"
#include "cursors.h"
#include "simd/utf16_to_utf8_tables.h"
#include "unicode.h"

namespace pelkam::charset::simd {

// Eight units in the machine's order (the target is little-endian).
template <ByteOrder kOrder>
inline uint16x8_t LoadUnits(const uint8_t* p) {
  uint8x16_t bytes = vld1q_u8(p);
  if constexpr (kOrder == ByteOrder::BigEndian) bytes = vrev16q_u8(bytes);
  return vreinterpretq_u16_u8(bytes);
}

// Bit i set where lane i of a compare result is set.
inline unsigned LaneMask(uint16x8_t lanes) {
  const uint16x8_t bits = {1, 2, 4, 8, 16, 32, 64, 128};
  return vaddvq_u16(vandq_u16(lanes, bits));
}

// Lane weights whose sum over a block gives, at once, which units are ASCII
// (bits 0..7, one per lane) and the block's UTF-8 length (bits 8 up): every
// lane counts its byte count times 0x100, an ASCII lane its bit as well. The
// sums start from a base where every lane has the commonest non-ASCII
// length, and the weights of the ASCII lanes correct it, so that one AND
// per compare result suffices (16-bit sums wrap, the results fit).
inline uint16x8_t TwoByteWeights() {  // base 8 * 0x200
  return uint16x8_t{0xFF01, 0xFF02, 0xFF04, 0xFF08, 0xFF10, 0xFF20, 0xFF40, 0xFF80};
}
inline constexpr unsigned kTwoByteBase = 0x1000;
// Base 8 * 0x300. A 2-byte unit, which the 1- and 3-byte block cannot take,
// adds 0x2000 - 0x300: any of them lifts the sum to 0x2000 or more (at most
// seven, so it still fits). The AND with "not 3-byte" gives that to ASCII
// lanes too, and their weights take it back.
inline uint16x8_t ThreeByteWeights() {
  return uint16x8_t{0xE101, 0xE102, 0xE104, 0xE108, 0xE110, 0xE120, 0xE140, 0xE180};
}
inline constexpr unsigned kThreeByteBase = 0x1800;
inline constexpr unsigned kTwoByteUnitWeight = 0x1D00;

inline bool Any(uint16x8_t lanes) { return vmaxvq_u32(vreinterpretq_u32_u16(lanes)) != 0; }

// Converts a block of raw units if it is all ASCII, given room for it.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline bool TakeAsciiBlock(Cursors& c, uint8x16_t raw) {
  constexpr bool kLittle = kOrder == ByteOrder::LittleEndian;
  const uint16x8_t units = vreinterpretq_u16_u8(raw);
  if (Any(vandq_u16(units, vdupq_n_u16(kLittle ? 0xFF80 : 0x80FF)))) return false;
  vst1_u8(c.dst, kLittle ? vmovn_u16(units) : vshrn_n_u16(units, 8));
  c.Advance(kBlockBytes, kBlockUnits);
  return true;
}

// Runs of ASCII, 32 units per step, read in raw byte order: the test and the
// narrowing pick the low byte of each unit wherever it sits. When a step
// holds a non-ASCII unit, its blocks before that one are still taken here,
// from the registers, before the caller looks at the rest.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline void ConvertAsciiRun(Cursors& c) {
  constexpr bool kLittle = kOrder == ByteOrder::LittleEndian;
  const uint16x8_t nonAscii = vdupq_n_u16(kLittle ? 0xFF80 : 0x80FF);
  while (c.left >= 64 && c.room >= 32) {
    const uint8x16x4_t raw = vld1q_u8_x4(c.src);
    const uint8x16_t any =
        vorrq_u8(vorrq_u8(raw.val[0], raw.val[1]), vorrq_u8(raw.val[2], raw.val[3]));
    if (Any(vandq_u16(vreinterpretq_u16_u8(any), nonAscii))) {
      // The last block is the non-ASCII one if the first three are not.
      if (TakeAsciiBlock<kOrder>(c, raw.val[0]) && TakeAsciiBlock<kOrder>(c, raw.val[1])) {
        TakeAsciiBlock<kOrder>(c, raw.val[2]);
      }
      return;
    }
    uint8x16x2_t ascii;
    ascii.val[0] = kLittle ? vuzp1q_u8(raw.val[0], raw.val[1]) : vuzp2q_u8(raw.val[0], raw.val[1]);
    ascii.val[1] = kLittle ? vuzp1q_u8(raw.val[2], raw.val[3]) : vuzp2q_u8(raw.val[2], raw.val[3]);
    vst1q_u8_x2(c.dst, ascii);
    c.Advance(64, 32);
  }
}

// Constants no instruction can hold, and the table addresses, loaded once
// per call. The empty asm statement hides their values, which keeps the
// compiler from reloading them from the literal pool in every block.
struct BlockConstants {
  uint16x8_t twoByteWeights;
  uint16x8_t threeByteWeights;
  uint16x8_t twoByteMarks;
  uint16x8_t surrogateWeights;  // bit i for a high half in lane i, bit 8 + i for a low one
  const uint8_t (*twoByteShuffle)[16];
  const uint8_t (*threeByteFirst)[16];
  const uint8_t (*threeByteLast)[16];
};

[[gnu::always_inline]] inline BlockConstants LoadBlockConstants() {
  BlockConstants k{TwoByteWeights(),
                   ThreeByteWeights(),
                   vdupq_n_u16(0x80C0),
                   uint16x8_t{0x0101, 0x0202, 0x0404, 0x0808, 0x1010, 0x2020, 0x4040, 0x8080},
                   kTwoByte.shuffle,
                   kThreeByte.first,
                   kThreeByte.last};
  asm(""
      : "+w"(k.twoByteWeights), "+w"(k.threeByteWeights), "+w"(k.twoByteMarks),
        "+w"(k.surrogateWeights), "+r"(k.twoByteShuffle), "+r"(k.threeByteFirst),
        "+r"(k.threeByteLast));
  return k;
}

// Units below 0x800, some of them not ASCII. Returns false, touching
// nothing, when the output does not fit.
[[gnu::always_inline]] inline bool ConvertTwoByteBlock(Cursors& c, uint16x8_t units,
                                                       const BlockConstants& k) {
  const uint16x8_t ascii = vcltq_u16(units, vdupq_n_u16(0x80));
  const unsigned sum = (kTwoByteBase + vaddvq_u16(vandq_u16(ascii, k.twoByteWeights))) & 0xFFFF;
  const unsigned mask = sum & 0xFF;
  const unsigned length = sum >> 8;
  if (c.room < length) return false;
  // 110xxxxx 10xxxxxx as a lane: lead in the low byte, trail in the high.
  uint16x8_t pair = vsliq_n_u16(vshrq_n_u16(units, 6), units, 8);
  // The lead needs no mask: units are below 0x800.
  pair = vorrq_u16(vandq_u16(pair, vdupq_n_u16(0x3FFF)), k.twoByteMarks);
  pair = vbslq_u16(ascii, units, pair);
  const uint8x16_t out = vqtbl1q_u8(vreinterpretq_u8_u16(pair), vld1q_u8(k.twoByteShuffle[mask]));
  vst1_u8(c.dst, vget_low_u8(out));
  vst1_u8(c.dst + length - 8, vget_high_u8(out));
  c.Advance(kBlockBytes, length);
  return true;
}

// Units from 0x800 up, none a surrogate: 24 bytes, stored interleaved.
// Returns false, touching nothing, when they do not fit.
[[gnu::always_inline]] inline bool ConvertAllThreeByteBlock(Cursors& c, uint16x8_t units) {
  if (c.room < 24) return false;
  const uint8x8_t low6 = vdup_n_u8(0x3F);
  const uint8x8_t continuation = vdup_n_u8(0x80);
  uint8x8x3_t bytes;  // 1110xxxx 10xxxxxx 10xxxxxx
  bytes.val[0] = vorr_u8(vmovn_u16(vshrq_n_u16(units, 12)), vdup_n_u8(0xE0));
  bytes.val[1] = vbsl_u8(low6, vshrn_n_u16(units, 6), continuation);
  bytes.val[2] = vbsl_u8(low6, vmovn_u16(units), continuation);
  vst3_u8(c.dst, bytes);
  c.Advance(kBlockBytes, 24);
  return true;
}

// Units that are ASCII or at least 0x800, none a surrogate; `mask` has bit i
// set when unit i is ASCII. Returns false, touching nothing, when the output
// does not fit.
[[gnu::always_inline]] inline bool ConvertThreeByteBlock(Cursors& c, uint16x8_t units,
                                                         uint16x8_t ascii, unsigned mask,
                                                         unsigned length, const BlockConstants& k) {
  if (c.room < length) return false;
  const uint16x8_t low6 = vdupq_n_u16(0x3F);
  const uint16x8_t continuation = vdupq_n_u16(0x80);
  // 1110xxxx 10xxxxxx 10xxxxxx, or the ASCII byte in the first plane; built
  // in 16-bit lanes and narrowed in pairs.
  const uint16x8_t lead =
      vbslq_u16(ascii, units, vorrq_u16(vshrq_n_u16(units, 12), vdupq_n_u16(0xE0)));
  const uint16x8_t middle = vbslq_u16(low6, vshrq_n_u16(units, 6), continuation);
  const uint16x8_t last = vbslq_u16(low6, units, continuation);
  uint8x16x2_t planes;
  planes.val[0] = vuzp1q_u8(vreinterpretq_u8_u16(lead), vreinterpretq_u8_u16(middle));
  planes.val[1] = vuzp1q_u8(vreinterpretq_u8_u16(last), vreinterpretq_u8_u16(last));
  const uint8x16_t first = vqtbl2q_u8(planes, vld1q_u8(k.threeByteFirst[mask]));
  if (length >= 16) {
    vst1q_u8(c.dst, first);
    vst1q_u8(c.dst + length - 16, vqtbl2q_u8(planes, vld1q_u8(k.threeByteLast[mask])));
  } else {
    vst1_u8(c.dst, vget_low_u8(first));
    vst1_u8(c.dst + length - 8, vget_high_u8(first));
  }
  c.Advance(kBlockBytes, length);
  return true;
}

// Stores the `length` bytes of one half block, `out` holding them as three
// 4-byte windows (see BmpQuarterTable).
[[gnu::always_inline]] inline void StoreQuarter(uint8_t* dst, uint8x16_t out, unsigned classes) {
  const uint32x4_t words = vreinterpretq_u32_u8(out);
  const uint32_t first = vgetq_lane_u32(words, 0);
  const uint32_t middle = vgetq_lane_u32(words, 1);
  const uint32_t last = vgetq_lane_u32(words, 2);
  __builtin_memcpy(dst, &first, 4);
  __builtin_memcpy(dst + kBmpQuarters.middle[classes], &middle, 4);
  __builtin_memcpy(dst + kBmpQuarters.length[classes] - 4, &last, 4);
}

// Any mix of 1-, 2- and 3-byte characters, none a surrogate, by halves.
// Returns false, touching nothing, when the output does not fit.
[[gnu::always_inline]] inline bool ConvertBmpBlock(Cursors& c, uint16x8_t units, uint16x8_t ascii) {
  const uint16x8_t twoByte = vbicq_u16(vcleq_u16(units, vdupq_n_u16(kMaxTwoByte)), ascii);
  // Two bits per unit, its length minus one, four units to a half.
  const uint16x8_t lengthMinusOne =
      vsubq_u16(vsubq_u16(vdupq_n_u16(2), vandq_u16(ascii, vdupq_n_u16(2))),
                vandq_u16(twoByte, vdupq_n_u16(1)));
  const uint16x8_t weighted = vmulq_u16(lengthMinusOne, uint16x8_t{1, 4, 16, 64, 1, 4, 16, 64});
  const unsigned low = vaddv_u16(vget_low_u16(weighted));
  const unsigned high = vaddv_u16(vget_high_u16(weighted));
  const unsigned lowLength = kBmpQuarters.length[low];
  if (c.room < lowLength + kBmpQuarters.length[high]) return false;
  const uint16x8_t low6 = vdupq_n_u16(0x3F);
  const uint16x8_t continuation = vdupq_n_u16(0x80);
  // 0xxxxxxx | 110xxxxx 10xxxxxx | 1110xxxx 10xxxxxx 10xxxxxx
  const uint16x8_t last = vbslq_u16(low6, units, continuation);
  const uint16x8_t lead =
      vbslq_u16(ascii, units,
                vbslq_u16(twoByte, vorrq_u16(vshrq_n_u16(units, 6), vdupq_n_u16(0xC0)),
                          vorrq_u16(vshrq_n_u16(units, 12), vdupq_n_u16(0xE0))));
  const uint16x8_t middle =
      vbslq_u16(twoByte, last, vbslq_u16(low6, vshrq_n_u16(units, 6), continuation));
  uint8x16x2_t planes;
  planes.val[0] = vuzp1q_u8(vreinterpretq_u8_u16(lead), vreinterpretq_u8_u16(middle));
  planes.val[1] = vuzp1q_u8(vreinterpretq_u8_u16(last), vreinterpretq_u8_u16(last));
  StoreQuarter(c.dst, vqtbl2q_u8(planes, vld1q_u8(kBmpQuarters.shuffle[low])), low);
  StoreQuarter(c.dst + lowLength,
               vqtbl2q_u8(planes, vaddq_u8(vld1q_u8(kBmpQuarters.shuffle[high]), vdupq_n_u8(4))),
               high);
  c.Advance(kBlockBytes, lowLength + kBmpQuarters.length[high]);
  return true;
}

// The 4-byte sequences of the surrogate pairs in the 32-bit lanes of
// `pairs`, high half in the low 16 bits, first byte in the low byte:
// 110110hh hhhhhhhh 110111ll llllllll -> hhhhhhhhhh llllllllll + 0x10000 ->
// 11110xxx 10xxxxxx 10xxxxxx 10xxxxxx.
[[gnu::always_inline]] inline uint32x4_t FourByteSequences(uint32x4_t pairs) {
  uint32x4_t cp = vsliq_n_u32(vshrq_n_u32(pairs, 16), pairs, 10);
  cp = vaddq_u32(vandq_u32(cp, vdupq_n_u32(0xFFFFF)), vdupq_n_u32(kSupplementaryMin));
  uint32x4_t bytes = vshrq_n_u32(cp, 18);
  bytes = vsliq_n_u32(bytes, vshrq_n_u32(cp, 12), 8);
  bytes = vsliq_n_u32(bytes, vshrq_n_u32(cp, 6), 16);
  bytes = vsliq_n_u32(bytes, cp, 24);
  return vorrq_u32(vandq_u32(bytes, vdupq_n_u32(0x3F3F3F07)), vdupq_n_u32(0x808080F0));
}

// Four surrogate pairs, high halves in the even lanes. Returns false,
// touching nothing, when the 16 output bytes do not fit.
[[gnu::always_inline]] inline bool ConvertPairBlock(Cursors& c, uint16x8_t units) {
  if (c.room < 16) return false;
  vst1q_u8(c.dst, vreinterpretq_u8_u32(FourByteSequences(vreinterpretq_u32_u16(units))));
  c.Advance(kBlockBytes, 16);
  return true;
}

// Units that are ASCII or whole surrogate pairs, `high` marking the high
// halves; one in the last lane is left for the next block. Returns false,
// touching nothing, when the output does not fit.
[[gnu::always_inline]] inline bool ConvertAsciiAndPairBlock(Cursors& c, uint16x8_t units,
                                                            unsigned high) {
  const unsigned length = kPairs.length[high];
  if (c.room < length) return false;
  // In the lane of each high half: 110110ww wwxxxxxx, and `next` holds its
  // low half 110111yy yyyyyyyy. Adding 0x40 turns wwww (plane - 1) into
  // the 5-bit plane uuuuu: 11110uuu 10uuxxxx 10xxyyyy 10yyyyyy.
  const uint16x8_t next = vextq_u16(units, vdupq_n_u16(0), 1);
  const uint16x8_t plane = vaddq_u16(units, vdupq_n_u16(0x40));
  const uint16x8_t low6 = vdupq_n_u16(0x3F);
  const uint16x8_t continuation = vdupq_n_u16(0x80);
  const uint16x8_t ascii = vcltq_u16(units, continuation);
  const uint16x8_t first = vbslq_u16(vdupq_n_u16(0x07), vshrq_n_u16(plane, 8), vdupq_n_u16(0xF0));
  const uint16x8_t second = vbslq_u16(low6, vshrq_n_u16(plane, 2), continuation);
  const uint16x8_t third =
      vbslq_u16(low6, vsliq_n_u16(vshrq_n_u16(next, 6), units, 4), continuation);
  const uint16x8_t fourth = vbslq_u16(low6, next, continuation);
  uint8x16x2_t planes;
  planes.val[0] =
      vuzp1q_u8(vreinterpretq_u8_u16(vbslq_u16(ascii, units, first)), vreinterpretq_u8_u16(second));
  planes.val[1] = vuzp1q_u8(vreinterpretq_u8_u16(third), vreinterpretq_u8_u16(fourth));
  const uint8x16_t out = vqtbl2q_u8(planes, vld1q_u8(kPairs.shuffle[high]));
  vst1_u8(c.dst, vget_low_u8(out));
  vst1_u8(c.dst + length - 8, vget_high_u8(out));
  c.Advance(size_t{kUnitBytes} * kPairs.units[high], length);
  return true;
}

// Converts whole blocks while they are well-formed and fit, and lets the
// character-at-a-time routine take the rest from the first character a
// block could not take: it finds the exact stop at an error, at the end of
// the room or of the input. A block the vector code has no shape for (a
// surrogate out of place, pairs among non-ASCII characters) goes character
// by character up to its end, then blocks resume; a pair that straddles the
// end is taken whole, so the next block starts on a character.
template <ByteOrder kOrder>
inline int32_t ConvertUtf16ToUtf8Blocks(Cursors& cursors) {
  // A local copy, so the byte stores cannot alias the cursors and they stay
  // in registers; every helper is inlined into this loop for the same reason.
  Cursors c = cursors;
  const BlockConstants k = LoadBlockConstants();
  while (c.left >= kBlockBytes) {
    const uint16x8_t units = LoadUnits<kOrder>(c.src);
    const unsigned max = vmaxvq_u16(units);
    if (max <= kMaxOneByte) {
      if (c.room < kBlockUnits) break;
      vst1_u8(c.dst, vmovn_u16(units));
      c.Advance(kBlockBytes, kBlockUnits);
      ConvertAsciiRun<kOrder>(c);
      continue;
    }
    if (max <= kMaxTwoByte) {
      if (!ConvertTwoByteBlock(c, units, k)) break;
      continue;
    }
    // Bits 0..7: the high surrogates, 8..15: the low ones.
    unsigned surrogates = 0;
    if (max >= kHighSurrogateMin) {
      const uint16x8_t kinds = vandq_u16(units, vdupq_n_u16(kSurrogateClassMask));
      const uint16x8_t high = vceqq_u16(kinds, vdupq_n_u16(kHighSurrogateMin));
      const uint16x8_t low = vceqq_u16(kinds, vdupq_n_u16(kLowSurrogateMin));
      surrogates =
          vaddvq_u16(vandq_u16(vbslq_u16(vdupq_n_u16(0xFF), high, low), k.surrogateWeights));
    }
    if (surrogates == 0) {
      if (vminvq_u16(units) > kMaxTwoByte) {
        if (!ConvertAllThreeByteBlock(c, units)) break;
        continue;
      }
      const uint16x8_t ascii = vcltq_u16(units, vdupq_n_u16(0x80));
      const uint16x8_t notThree = vcleq_u16(units, vdupq_n_u16(kMaxTwoByte));
      const uint16x8_t lanes = vaddq_u16(vandq_u16(ascii, k.threeByteWeights),
                                         vandq_u16(notThree, vdupq_n_u16(kTwoByteUnitWeight)));
      const unsigned sum = (kThreeByteBase + vaddvq_u16(lanes)) & 0xFFFF;
      if (sum < 0x2000) {
        if (!ConvertThreeByteBlock(c, units, ascii, sum & 0xFF, sum >> 8, k)) break;
        continue;
      }
      if (!ConvertBmpBlock(c, units, ascii)) break;
      continue;
    }
    if (surrogates == 0xAA55) {
      if (!ConvertPairBlock(c, units)) break;
      continue;
    }
    // Every low half right behind a high one, every other unit ASCII, and
    // at least one pair before the last lane (kPairs.length is 0 if not).
    const unsigned high = surrogates & 0xFF;
    const unsigned low = surrogates >> 8;
    const unsigned ascii = LaneMask(vcltq_u16(units, vdupq_n_u16(0x80)));
    if (low == (high << 1 & 0xFF) && (ascii | high | low) == 0xFF && kPairs.length[high] != 0) {
      if (!ConvertAsciiAndPairBlock(c, units, high)) break;
      continue;
    }
    // c.left >= 16 here, and fewer than 16 bytes are read before the last
    // character starts, so every call has a whole unit to look at.
    const uint8_t* const end = c.src + kBlockBytes;
    do {
      const int32_t result = ConvertUtf16Character<kOrder>(c);
      if (result != kComplete) {
        cursors = c;
        return result;
      }
    } while (c.src < end);
  }
  cursors = c;
  return ConvertUtf16ToUtf8Scalar<kOrder>(cursors);
}

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_UTF16_TO_UTF8_NEON_H
