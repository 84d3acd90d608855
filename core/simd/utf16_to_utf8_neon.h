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

// Lane weights whose sum over a block of units below 0x800 gives, at once,
// which units are ASCII (bits 0..7, one per lane) and the block's UTF-8
// length (bits 8 up): every lane counts its byte count times 0x100, an ASCII
// lane its bit as well. The sum starts from a base where every lane has two
// bytes, and the weights of the ASCII lanes correct it, so that one AND
// suffices (16-bit sums wrap, the results fit).
inline uint16x8_t TwoByteWeights() {  // base 8 * 0x200
  return uint16x8_t{0xFF01, 0xFF02, 0xFF04, 0xFF08, 0xFF10, 0xFF20, 0xFF40, 0xFF80};
}
inline constexpr unsigned kTwoByteBase = 0x1000;

inline bool Any(uint16x8_t lanes) { return vmaxvq_u32(vreinterpretq_u32_u16(lanes)) != 0; }

// Converts a block of raw units if it is all ASCII.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline bool TakeAsciiBlock(RunEnd& at, size_t& blocks, uint8x16_t raw) {
  constexpr bool kLittle = kOrder == ByteOrder::LittleEndian;
  const uint16x8_t units = vreinterpretq_u16_u8(raw);
  if (Any(vandq_u16(units, vdupq_n_u16(kLittle ? 0xFF80 : 0x80FF)))) return false;
  vst1_u8(at.dst, kLittle ? vmovn_u16(units) : vshrn_n_u16(units, 8));
  at.src += kBlockBytes;
  at.dst += kBlockUnits;
  --blocks;
  return true;
}

// Runs of ASCII, four blocks per step, read in raw byte order: the test and
// the narrowing pick the low byte of each unit wherever it sits. When a step
// holds a non-ASCII unit, its blocks before that one are still taken here,
// from the registers.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline void ConvertAsciiSteps(RunEnd& at, size_t& blocks) {
  constexpr bool kLittle = kOrder == ByteOrder::LittleEndian;
  const uint16x8_t nonAscii = vdupq_n_u16(kLittle ? 0xFF80 : 0x80FF);
  while (blocks >= 4) {
    const uint8x16x4_t raw = vld1q_u8_x4(at.src);
    const uint8x16_t any =
        vorrq_u8(vorrq_u8(raw.val[0], raw.val[1]), vorrq_u8(raw.val[2], raw.val[3]));
    if (Any(vandq_u16(vreinterpretq_u16_u8(any), nonAscii))) {
      // The last block is the non-ASCII one if the first three are not.
      if (TakeAsciiBlock<kOrder>(at, blocks, raw.val[0]) &&
          TakeAsciiBlock<kOrder>(at, blocks, raw.val[1])) {
        TakeAsciiBlock<kOrder>(at, blocks, raw.val[2]);
      }
      return;
    }
    uint8x16x2_t ascii;
    ascii.val[0] = kLittle ? vuzp1q_u8(raw.val[0], raw.val[1]) : vuzp2q_u8(raw.val[0], raw.val[1]);
    ascii.val[1] = kLittle ? vuzp1q_u8(raw.val[2], raw.val[3]) : vuzp2q_u8(raw.val[2], raw.val[3]);
    vst1q_u8_x2(at.dst, ascii);
    at.src += 4 * kBlockBytes;
    at.dst += 4 * kBlockUnits;
    blocks -= 4;
  }
}

// Writes a block of units below 0x800, some of them not ASCII, and returns
// its length.
[[gnu::always_inline]] inline unsigned WriteTwoByteBlock(uint8_t* dst, uint16x8_t units) {
  const uint16x8_t ascii = vcltq_u16(units, vdupq_n_u16(0x80));
  const unsigned sum = (kTwoByteBase + vaddvq_u16(vandq_u16(ascii, TwoByteWeights()))) & 0xFFFF;
  const unsigned length = sum >> 8;
  // 110xxxxx 10xxxxxx as a lane: lead in the low byte, trail in the high.
  uint16x8_t pair = vsliq_n_u16(vshrq_n_u16(units, 6), units, 8);
  // The lead needs no mask: units are below 0x800.
  pair = vorrq_u16(vandq_u16(pair, vdupq_n_u16(0x3FFF)), vdupq_n_u16(0x80C0));
  pair = vbslq_u16(ascii, units, pair);
  const uint8x16_t out =
      vqtbl1q_u8(vreinterpretq_u8_u16(pair), vld1q_u8(kTwoByte.shuffle[sum & 0xFF]));
  vst1_u8(dst, vget_low_u8(out));
  vst1_u8(dst + length - 8, vget_high_u8(out));
  return length;
}

// For a block with a unit from 0x800 up: below 0x2000 when it holds only
// ASCII and 3-byte characters, and then its ASCII mask in bits 0..7 and its
// UTF-8 length from bit 8 up. Every lane adds its length times 0x100, an
// ASCII lane its bit as well, a 2-byte unit or a surrogate 0x2000.
[[gnu::always_inline]] inline unsigned ThreeByteSum(uint16x8_t units, uint16x8_t ascii) {
  const uint16x8_t asciiWeights = {0x101, 0x102, 0x104, 0x108, 0x110, 0x120, 0x140, 0x180};
  const uint16x8_t twoByte =
      vcltq_u16(vsubq_u16(units, vdupq_n_u16(0x80)), vdupq_n_u16(kMaxTwoByte + 1 - 0x80));
  const uint16x8_t surrogate = vcltq_u16(vsubq_u16(units, vdupq_n_u16(kHighSurrogateMin)),
                                         vdupq_n_u16(kSurrogateMax + 1 - kHighSurrogateMin));
  uint16x8_t lanes = vbslq_u16(ascii, asciiWeights, vdupq_n_u16(0x300));
  lanes = vorrq_u16(lanes, vandq_u16(vorrq_u16(twoByte, surrogate), vdupq_n_u16(0x2000)));
  return vaddlvq_u16(lanes);  // widening: eight 0x2000s must not wrap
}
inline constexpr unsigned kNotThreeByte = 0x2000;

// Writes a block of ASCII and 3-byte characters, `sum` from ThreeByteSum,
// and returns its length.
[[gnu::always_inline]] inline unsigned WriteThreeByteBlock(uint8_t* dst, uint16x8_t units,
                                                           uint16x8_t ascii, unsigned sum) {
  const unsigned length = sum >> 8;
  const uint16x8_t low6 = vdupq_n_u16(0x3F);
  const uint16x8_t continuation = vdupq_n_u16(0x80);
  // 1110xxxx 10xxxxxx 10xxxxxx, or the ASCII byte in the first plane; built
  // in 16-bit lanes and narrowed in pairs.
  const uint16x8_t lead =
      vbslq_u16(ascii, units, vorrq_u16(vshrq_n_u16(units, 12), vdupq_n_u16(0xE0)));
  const uint16x8_t middle = vbslq_u16(low6, vshrq_n_u16(units, 6), continuation);
  const uint16x8_t last = vbslq_u16(low6, units, continuation);
  // The first plane is the low bytes of lead and middle, the second the
  // high bytes, where the last byte is put: one unzip yields both, already
  // in the pair of registers the lookup reads.
  const uint8x16x2_t planes =
      vuzpq_u8(vreinterpretq_u8_u16(vsliq_n_u16(lead, last, 8)), vreinterpretq_u8_u16(middle));
  const unsigned mask = sum & 0xFF;
  const uint8x16_t first = vqtbl2q_u8(planes, vld1q_u8(kThreeByte.first[mask]));
  if (length >= 16) {
    vst1q_u8(dst, first);
    vst1q_u8(dst + length - 16, vqtbl2q_u8(planes, vld1q_u8(kThreeByte.last[mask])));
  } else {
    vst1_u8(dst, vget_low_u8(first));
    vst1_u8(dst + length - 8, vget_high_u8(first));
  }
  return length;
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

// Writes a block of any mix of 1-, 2- and 3-byte characters, none a
// surrogate, by halves, and returns its length.
[[gnu::always_inline]] inline unsigned WriteBmpBlock(uint8_t* dst, uint16x8_t units,
                                                     uint16x8_t ascii) {
  const uint16x8_t twoByte = vbicq_u16(vcleq_u16(units, vdupq_n_u16(kMaxTwoByte)), ascii);
  // Two bits per unit, its length minus one, four units to a half.
  const uint16x8_t lengthMinusOne =
      vsubq_u16(vsubq_u16(vdupq_n_u16(2), vandq_u16(ascii, vdupq_n_u16(2))),
                vandq_u16(twoByte, vdupq_n_u16(1)));
  const uint16x8_t weighted = vmulq_u16(lengthMinusOne, uint16x8_t{1, 4, 16, 64, 1, 4, 16, 64});
  const unsigned low = vaddv_u16(vget_low_u16(weighted));
  const unsigned high = vaddv_u16(vget_high_u16(weighted));
  const unsigned lowLength = kBmpQuarters.length[low];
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
  // Planes as in WriteThreeByteBlock.
  const uint8x16x2_t planes =
      vuzpq_u8(vreinterpretq_u8_u16(vsliq_n_u16(lead, last, 8)), vreinterpretq_u8_u16(middle));
  StoreQuarter(dst, vqtbl2q_u8(planes, vld1q_u8(kBmpQuarters.shuffle[low])), low);
  StoreQuarter(dst + lowLength,
               vqtbl2q_u8(planes, vaddq_u8(vld1q_u8(kBmpQuarters.shuffle[high]), vdupq_n_u8(4))),
               high);
  return lowLength + kBmpQuarters.length[high];
}

// Up to `blocks` blocks of characters below 0x10000, given room for
// kMaxBlockOutput bytes per block; stops, unconverted, at the first block
// with a unit from 0xD800 up that is not a 3-byte character. Scripts keep to
// one shape of block, so the common ones come first and each has its own
// path. Kept out of line so that its loop has the registers to itself: its
// constants stay in them rather than being spilled or rebuilt per block.
template <ByteOrder kOrder>
[[gnu::noinline]] RunEnd ConvertBmpRun(const uint8_t* src, uint8_t* dst, size_t blocks) {
  RunEnd at{src, dst};
  while (blocks != 0) {
    const uint16x8_t units = LoadUnits<kOrder>(at.src);
    const unsigned max = vmaxvq_u16(units);
    unsigned length;
    if (max <= kMaxOneByte) {
      vst1_u8(at.dst, vmovn_u16(units));
      at.src += kBlockBytes;
      at.dst += kBlockUnits;
      --blocks;
      ConvertAsciiSteps<kOrder>(at, blocks);
      continue;
    }
    if (max <= kMaxTwoByte) {
      length = WriteTwoByteBlock(at.dst, units);
    } else {
      const uint16x8_t ascii = vcltq_u16(units, vdupq_n_u16(0x80));
      const unsigned sum = ThreeByteSum(units, ascii);
      if (sum < kNotThreeByte) {
        length = WriteThreeByteBlock(at.dst, units, ascii, sum);
      } else if (max < kHighSurrogateMin) {
        length = WriteBmpBlock(at.dst, units, ascii);
      } else {
        break;
      }
    }
    at.src += kBlockBytes;
    at.dst += length;
    --blocks;
  }
  return at;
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

// Four surrogate pairs, high halves in the even lanes: 16 bytes.
[[gnu::always_inline]] inline void WritePairBlock(uint8_t* dst, uint16x8_t units) {
  vst1q_u8(dst, vreinterpretq_u8_u32(FourByteSequences(vreinterpretq_u32_u16(units))));
}

// Units that are ASCII or whole surrogate pairs, `high` marking the high
// halves; one in the last lane is left for the next block. Returns the
// length, at most 16.
[[gnu::always_inline]] inline unsigned WriteAsciiAndPairBlock(uint8_t* dst, uint16x8_t units,
                                                              unsigned high) {
  const unsigned length = kPairs.length[high];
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
  vst1_u8(dst, vget_low_u8(out));
  vst1_u8(dst + length - 8, vget_high_u8(out));
  return length;
}

// A block with a unit from 0xD800 up, given room for 24 bytes. Returns
// kComplete when it was converted, else the result of the character that
// stopped it. A block the vector code has no shape for (a surrogate out of
// place, pairs among non-ASCII characters) goes character by character up
// to its end; a pair that straddles the end is taken whole, so the next
// block starts on a character.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline int32_t ConvertHighBlock(Cursors& c, uint16x8_t units) {
  // Bits 0..7: the high surrogates, 8..15: the low ones.
  const uint16x8_t kinds = vandq_u16(units, vdupq_n_u16(kSurrogateClassMask));
  const uint16x8_t high = vceqq_u16(kinds, vdupq_n_u16(kHighSurrogateMin));
  const uint16x8_t low = vceqq_u16(kinds, vdupq_n_u16(kLowSurrogateMin));
  const uint16x8_t weights = {0x0101, 0x0202, 0x0404, 0x0808, 0x1010, 0x2020, 0x4040, 0x8080};
  const unsigned surrogates =
      vaddvq_u16(vandq_u16(vbslq_u16(vdupq_n_u16(0xFF), high, low), weights));
  const uint16x8_t ascii = vcltq_u16(units, vdupq_n_u16(0x80));
  if (surrogates == 0) {
    c.Advance(kBlockBytes, WriteBmpBlock(c.dst, units, ascii));
    return kComplete;
  }
  if (surrogates == 0xAA55) {
    WritePairBlock(c.dst, units);
    c.Advance(kBlockBytes, 16);
    return kComplete;
  }
  // Every low half right behind a high one, every other unit ASCII, and
  // at least one pair before the last lane (kPairs.length is 0 if not).
  const unsigned highs = surrogates & 0xFF;
  const unsigned lows = surrogates >> 8;
  if (lows == (highs << 1 & 0xFF) && (LaneMask(ascii) | highs | lows) == 0xFF &&
      kPairs.length[highs] != 0) {
    const unsigned length = WriteAsciiAndPairBlock(c.dst, units, highs);
    c.Advance(size_t{kUnitBytes} * kPairs.units[highs], length);
    return kComplete;
  }
  // c.left >= 16 here, and fewer than 16 bytes are read before the last
  // character starts, so every call has a whole unit to look at.
  const uint8_t* const end = c.src + kBlockBytes;
  do {
    const int32_t result = ConvertUtf16Character<kOrder>(c);
    if (result != kComplete) return result;
  } while (c.src < end);
  return kComplete;
}

// Converts whole blocks while they are well-formed and fit, and lets the
// character-at-a-time routine take the rest from the first character a
// block could not take: it finds the exact stop at an error, at the end of
// the room or of the input. The blocks go out in runs by ConvertBmpRun,
// which has no per-block room check: the run is cut to the blocks that fit
// at 24 bytes each. Blocks with a unit from 0xD800 up are taken here.
template <ByteOrder kOrder>
inline int32_t ConvertUtf16ToUtf8Blocks(Cursors& cursors) {
  // A local copy, so the byte stores cannot alias the cursors and they stay
  // in registers.
  Cursors c = cursors;
  for (;;) {
    const size_t blocks = RunBudget(c);
    if (blocks == 0) break;
    const RunEnd end = ConvertBmpRun<kOrder>(c.src, c.dst, blocks);
    c.Advance(static_cast<size_t>(end.src - c.src), static_cast<size_t>(end.dst - c.dst));
    // The block the run stopped at, and those behind it with a unit from
    // 0xD800 up. A run cut short by the room stops at a block it could
    // take, which goes out here as well.
    for (bool first = true;; first = false) {
      if (c.left < kBlockBytes || c.room < kMaxBlockOutput) goto scalar;
      const uint16x8_t units = LoadUnits<kOrder>(c.src);
      if (vmaxvq_u16(units) < kHighSurrogateMin) {
        if (!first) break;
        c.Advance(kBlockBytes, WriteBmpBlock(c.dst, units, vcltq_u16(units, vdupq_n_u16(0x80))));
        continue;
      }
      const int32_t result = ConvertHighBlock<kOrder>(c, units);
      if (result != kComplete) {
        cursors = c;
        return result;
      }
    }
  }
scalar:
  cursors = c;
  return ConvertUtf16ToUtf8Scalar<kOrder>(cursors);
}

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_UTF16_TO_UTF8_NEON_H
