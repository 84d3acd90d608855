// UTF-8 -> UTF-16 blocks with Advanced SIMD (NEON) on aarch64.
#ifndef PELKAM_CORE_SIMD_UTF8_TO_UTF16_NEON_H
#define PELKAM_CORE_SIMD_UTF8_TO_UTF16_NEON_H

#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

#include "../byte_order.h"
#include "../cursors.h"
#include "utf8_to_utf16_tables.h"

namespace pelkam::charset::simd {
namespace neon_utf8 {

// Everything here but the block loops is forced inline: a block's vectors
// must stay in registers across these helpers.

// Bit i of the result is set when byte i of the 0x00/0xFF mask is.
[[gnu::always_inline]] inline unsigned Bits(uint8x16_t mask) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t sums = vandq_u8(mask, weights);
  sums = vpaddq_u8(sums, sums);
  sums = vpaddq_u8(sums, sums);
  sums = vpaddq_u8(sums, sums);
  return vgetq_lane_u16(vreinterpretq_u16_u8(sums), 0);
}

// Bits of two masks: bit i for byte i of a, bit 16 + i for byte i of b.
[[gnu::always_inline]] inline uint32_t Bits32(uint8x16_t a, uint8x16_t b) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t sums = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
  sums = vpaddq_u8(sums, sums);
  sums = vpaddq_u8(sums, sums);
  return vgetq_lane_u32(vreinterpretq_u32_u8(sums), 0);
}

// Nibble i of the result is 0xF when byte i of the 0x00/0xFF mask is set:
// cheaper than Bits when only a prefix test is needed.
[[gnu::always_inline]] inline uint64_t Nibbles(uint8x16_t mask) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(mask), 4)), 0);
}

// ASCII and leads, that is every byte but 10xxxxxx (signed -128..-65).
[[gnu::always_inline]] inline uint8x16_t NotContinuations(uint8x16_t v) {
  return vcgeq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(-64));
}

template <ByteOrder kOrder>
[[gnu::always_inline]] inline void StoreAscii(uint8_t* dst, uint8x16_t v) {
  const uint8x16_t zero = vdupq_n_u8(0);
  // ST2 interleaves the two registers: each byte with a zero beside it.
  if constexpr (kOrder == ByteOrder::LittleEndian) {
    vst2q_u8(dst, (uint8x16x2_t{{v, zero}}));
  } else {
    vst2q_u8(dst, (uint8x16x2_t{{zero, v}}));
  }
}

// Sixteen input bytes decoded as if a character ended at each of them: for
// one ending there, `low` and `high` are the bytes of its unit. `notCont`
// marks the bytes that start a character, `faults` those that make the
// character before or at them ill-formed, `highSurrogates` the third bytes
// of 4-byte characters, where the first unit of their pair stands (the
// second stands at the fourth byte, where they end).
struct Decoded {
  uint8x16_t low;
  uint8x16_t high;
  uint8x16_t notCont;
  uint8x16_t faults;
  uint8x16_t highSurrogates;
};

// Decodes v, given the 16 bytes before it (zeros, that is ASCII, at a
// character boundary) and which of those start a character. v holds no
// lead of more than kLongest bytes (no byte from E0 on for 2, from F0 on
// for 3).
//   110aaaaa 10bbbbbb          -> 00000aaa aabbbbbb, at the second byte
//   1110cccc 10aaaaaa 10bbbbbb -> ccccaaaa aabbbbbb, at the third byte
//   11110uuu 10uuzzzz 10yyyyxx 10xxxxxx, with wwww = uuuuu - 1
//     -> 110110ww wwzzzzyy at the third byte, 110111yy xxxxxxxx at the fourth
template <int kLongest>
[[gnu::always_inline]] inline Decoded Decode(uint8x16_t v, uint8x16_t before,
                                             uint8x16_t notContBefore) {
  Decoded d;
  d.notCont = NotContinuations(v);
  const uint8x16_t prev1 = vextq_u8(before, v, 15);
  // A continuation is due exactly after a lead (or two after a 3-byte
  // lead); either way round is a fault. Faults of values are flagged at the
  // byte after the lead: C0 and C1 (overlong), and for 3-byte leads E0
  // below A0 (overlong) and ED from A0 on (a surrogate).
  uint8x16_t due = vcgeq_u8(prev1, vdupq_n_u8(0xC0));
  uint8x16_t faults = vceqq_u8(vandq_u8(prev1, vdupq_n_u8(0xFE)), vdupq_n_u8(0xC0));
  d.low = vbslq_u8(d.notCont, v, vsliq_n_u8(v, prev1, 6));
  const uint8x16_t prev2 = vextq_u8(before, v, 14);
  if constexpr (kLongest >= 3) {
    due = vorrq_u8(due, vcgeq_u8(prev2, vdupq_n_u8(0xE0)));
    const uint8x16_t overlong3 =
        vandq_u8(vceqq_u8(prev1, vdupq_n_u8(0xE0)), vcltq_u8(v, vdupq_n_u8(0xA0)));
    const uint8x16_t surrogate =
        vandq_u8(vceqq_u8(prev1, vdupq_n_u8(0xED)), vcgeq_u8(v, vdupq_n_u8(0xA0)));
    faults = vorrq_u8(faults, vorrq_u8(overlong3, surrogate));
    // The lead's cccc count only where the byte before is a continuation.
    const uint8x16_t prevNotCont = vextq_u8(notContBefore, d.notCont, 15);
    d.high = vbicq_u8(vsliq_n_u8(vshrq_n_u8(prev1, 2), vbicq_u8(prev2, prevNotCont), 4), d.notCont);
  } else {
    d.high = vbicq_u8(vandq_u8(vshrq_n_u8(prev1, 2), vdupq_n_u8(0x07)), d.notCont);
  }
  if constexpr (kLongest == 4) {
    const uint8x16_t prev3 = vextq_u8(before, v, 13);
    due = vorrq_u8(due, vcgeq_u8(prev3, vdupq_n_u8(0xF0)));
    // F0 below 90 is overlong, F4 from 90 on and every lead from F5 on
    // beyond U+10FFFF (or no lead at all).
    const uint8x16_t overlong4 =
        vandq_u8(vceqq_u8(prev1, vdupq_n_u8(0xF0)), vcltq_u8(v, vdupq_n_u8(0x90)));
    const uint8x16_t tooLarge =
        vorrq_u8(vandq_u8(vceqq_u8(prev1, vdupq_n_u8(0xF4)), vcgeq_u8(v, vdupq_n_u8(0x90))),
                 vcgeq_u8(prev1, vdupq_n_u8(0xF5)));
    faults = vorrq_u8(faults, vorrq_u8(overlong4, tooLarge));
    const uint8x16_t third = vcgeq_u8(prev2, vdupq_n_u8(0xF0));
    const uint8x16_t fourth = vcgeq_u8(prev3, vdupq_n_u8(0xF0));
    const uint8x16_t plane = vandq_u8(vsliq_n_u8(vshrq_n_u8(prev1, 4), prev2, 2), vdupq_n_u8(0x1F));
    const uint8x16_t w = vsubq_u8(plane, vdupq_n_u8(1));
    const uint8x16_t highOfHigh = vorrq_u8(vshrq_n_u8(w, 2), vdupq_n_u8(0xD8));
    const uint8x16_t lowOfHigh = vsliq_n_u8(vsliq_n_u8(vshrq_n_u8(v, 4), prev1, 2), w, 6);
    const uint8x16_t highOfLow =
        vorrq_u8(vandq_u8(vshrq_n_u8(prev1, 2), vdupq_n_u8(0x03)), vdupq_n_u8(0xDC));
    d.low = vbslq_u8(third, lowOfHigh, d.low);
    d.high = vbslq_u8(third, highOfHigh, vbslq_u8(fourth, highOfLow, d.high));
    d.highSurrogates = third;
  } else {
    d.highSurrogates = vdupq_n_u8(0);
  }
  d.faults = vorrq_u8(faults, vceqq_u8(due, d.notCont));
  return d;
}

template <int kLongest>
[[gnu::always_inline]] inline Decoded DecodeFirst(uint8x16_t v) {
  return Decode<kLongest>(v, vdupq_n_u8(0), vdupq_n_u8(0xFF));
}

// The units of lanes 0..7 (or 8..15) of a decoded block, in byte order.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline uint8x16_t Units(const Decoded& d, bool upper) {
  const bool little = kOrder == ByteOrder::LittleEndian;
  const uint8x16_t first = little ? d.low : d.high;
  const uint8x16_t second = little ? d.high : d.low;
  return upper ? vzip2q_u8(first, second) : vzip1q_u8(first, second);
}

[[gnu::always_inline]] inline uint8x16_t Gather(uint8x16_t units, unsigned ends) {
  return vqtbl1q_u8(units, vld1q_u8(kUtf16GatherShuffles.lanes[ends]));
}

// The last store of a block reaches past its last unit: what it covers
// there is written back as it was, so bytes behind the output stay
// untouched even when a later character stops the call. `before` must be
// read ahead of the block's other stores, whose tails this one overwrites.
[[gnu::always_inline]] inline void StoreLast(uint8_t* dst, uint8x16_t packed, uint8x16_t before,
                                             unsigned bytes) {
  const uint8x16_t lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const uint8x16_t ours = vcltq_u8(lanes, vdupq_n_u8(static_cast<uint8_t>(bytes)));
  vst1q_u8(dst, vbslq_u8(ours, packed, before));
}

// Writes the characters of a decoded 16-byte block that end before its
// last character start, when no fault lies at or before that start; returns
// the input bytes taken (0: the block is left to the character-at-a-time
// path). The character at the last start is never taken: its end may lie
// beyond the block.
template <ByteOrder kOrder, bool kPairs>
[[gnu::always_inline]] inline size_t WriteBlock(uint8_t*& dst, const Decoded& d) {
  const unsigned starts = Bits(d.notCont);
  if ((starts >> 1) == 0) return 0;
  const unsigned last = 31 - static_cast<unsigned>(__builtin_clz(starts));
  if ((Nibbles(d.faults) & (~uint64_t{0} >> (60 - 4 * last))) != 0) return 0;
  unsigned ends = starts >> 1;
  if constexpr (kPairs) ends |= Bits(d.highSurrogates);
  ends &= (1u << last) - 1;

  const unsigned ends0 = ends & 0xFF;
  const unsigned ends1 = ends >> 8;
  const unsigned at1 = kUtf16GatherBytes.count[ends0];
  const uint8x16_t before = vld1q_u8(dst + at1);
  vst1q_u8(dst, Gather(Units<kOrder>(d, false), ends0));
  StoreLast(dst + at1, Gather(Units<kOrder>(d, true), ends1), before,
            kUtf16GatherBytes.count[ends1]);
  dst += at1 + kUtf16GatherBytes.count[ends1];
  return last;
}

// The same for two blocks decoded together, the second with the first as
// its context: up to 31 bytes taken for one set of masks and checks.
template <ByteOrder kOrder, bool kPairs>
[[gnu::always_inline]] inline size_t WriteDoubleBlock(uint8_t*& dst, const Decoded& d0,
                                                      const Decoded& d1) {
  const uint32_t starts = Bits32(d0.notCont, d1.notCont);
  if ((starts >> 1) == 0) return 0;
  const unsigned last = 31 - static_cast<unsigned>(__builtin_clz(starts));
  const uint64_t faults = Bits32(d0.faults, d1.faults);
  if ((faults & ((uint64_t{2} << last) - 1)) != 0) return 0;
  uint32_t ends = starts >> 1;
  if constexpr (kPairs) ends |= Bits32(d0.highSurrogates, d1.highSurrogates);
  ends &= (1u << last) - 1;

  const unsigned ends0 = ends & 0xFF;
  const unsigned ends1 = ends >> 8 & 0xFF;
  const unsigned ends2 = ends >> 16 & 0xFF;
  const unsigned ends3 = ends >> 24;
  const unsigned at1 = kUtf16GatherBytes.count[ends0];
  const unsigned at2 = at1 + kUtf16GatherBytes.count[ends1];
  const unsigned at3 = at2 + kUtf16GatherBytes.count[ends2];
  const uint8x16_t before = vld1q_u8(dst + at3);
  vst1q_u8(dst, Gather(Units<kOrder>(d0, false), ends0));
  vst1q_u8(dst + at1, Gather(Units<kOrder>(d0, true), ends1));
  vst1q_u8(dst + at2, Gather(Units<kOrder>(d1, false), ends2));
  StoreLast(dst + at3, Gather(Units<kOrder>(d1, true), ends3), before,
            kUtf16GatherBytes.count[ends3]);
  dst += at3 + kUtf16GatherBytes.count[ends3];
  return last;
}

// Characters of up to kLongest bytes, in one block or in two.
template <ByteOrder kOrder, int kLongest>
[[gnu::always_inline]] inline size_t ConvertBlock(uint8_t*& dst, uint8x16_t v) {
  return WriteBlock<kOrder, kLongest == 4>(dst, DecodeFirst<kLongest>(v));
}

template <ByteOrder kOrder, int kLongest>
[[gnu::always_inline]] inline size_t ConvertDoubleBlock(uint8_t*& dst, uint8x16_t v0,
                                                        uint8x16_t v1) {
  const Decoded d0 = DecodeFirst<kLongest>(v0);
  return WriteDoubleBlock<kOrder, kLongest == 4>(dst, d0, Decode<kLongest>(v1, v0, d0.notCont));
}

// Five 3-byte characters in a row, the common case of CJK, Indic and Thai
// text: a fixed gather, no table, and exactly ten bytes stored.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline size_t ConvertThreeByteRun(uint8_t*& dst, uint8x16_t v) {
  const uint8x16_t shapeMask = {0xF0, 0xC0, 0xC0, 0xF0, 0xC0, 0xC0, 0xF0, 0xC0,
                                0xC0, 0xF0, 0xC0, 0xC0, 0xF0, 0xC0, 0xC0, 0x00};
  const uint8x16_t shape = {0xE0, 0x80, 0x80, 0xE0, 0x80, 0x80, 0xE0, 0x80,
                            0x80, 0xE0, 0x80, 0x80, 0xE0, 0x80, 0x80, 0x00};
  if (vminvq_u8(vceqq_u8(vandq_u8(v, shapeMask), shape)) == 0) return 0;
  // Lane k of each: byte 0, 1 or 2 of character k, zero-extended; lanes 5..7
  // repeat character 0 so that they pass whenever it does.
  const uint8x16_t leads = {0,  0xFF, 3, 0xFF, 6, 0xFF, 9, 0xFF,
                            12, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF};
  const uint8x16_t seconds = {1,  0xFF, 4, 0xFF, 7, 0xFF, 10, 0xFF,
                              13, 0xFF, 1, 0xFF, 1, 0xFF, 1,  0xFF};
  const uint8x16_t thirds = {2,  0xFF, 5, 0xFF, 8, 0xFF, 11, 0xFF,
                             14, 0xFF, 2, 0xFF, 2, 0xFF, 2,  0xFF};
  const uint16x8_t b0 = vreinterpretq_u16_u8(vqtbl1q_u8(v, leads));
  const uint16x8_t b1 = vreinterpretq_u16_u8(vqtbl1q_u8(v, seconds));
  const uint16x8_t b2 = vreinterpretq_u16_u8(vqtbl1q_u8(v, thirds));
  // Each insert keeps only the low bits below it, dropping the marker bits.
  const uint16x8_t units = vsliq_n_u16(vsliq_n_u16(b2, b1, 6), b0, 12);
  // Below U+0800 is overlong; D800..DFFF, which XOR D800 maps below 0800 too,
  // a surrogate.
  const uint16x8_t inRange =
      vcgeq_u16(vminq_u16(units, veorq_u16(units, vdupq_n_u16(0xD800))), vdupq_n_u16(0x800));
  if (vminvq_u16(inRange) == 0) return 0;

  uint8x16_t bytes = vreinterpretq_u8_u16(units);
  if constexpr (kOrder == ByteOrder::BigEndian) bytes = vrev16q_u8(bytes);
  vst1_u8(dst, vget_low_u8(bytes));
  vst1q_lane_u16(reinterpret_cast<uint16_t*>(dst + 8), vreinterpretq_u16_u8(bytes), 4);
  dst += 10;
  return 15;
}

// Exactly four 4-byte characters: 11110ddd 10cccccc 10bbbbbb 10aaaaaa in
// each 32-bit lane becomes a surrogate pair in the same lane.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline size_t ConvertFourByteBlock(uint8_t*& dst, uint8x16_t v) {
  const uint32x4_t x = vreinterpretq_u32_u8(v);
  const uint32x4_t shaped =
      vceqq_u32(vandq_u32(x, vdupq_n_u32(0xC0C0C0F8)), vdupq_n_u32(0x808080F0));
  const uint32x4_t cp = vorrq_u32(vorrq_u32(vshlq_n_u32(vandq_u32(x, vdupq_n_u32(0x07)), 18),
                                            vshlq_n_u32(vandq_u32(x, vdupq_n_u32(0x3F00)), 4)),
                                  vorrq_u32(vandq_u32(vshrq_n_u32(x, 10), vdupq_n_u32(0xFC0)),
                                            vandq_u32(vshrq_n_u32(x, 24), vdupq_n_u32(0x3F))));
  const uint32x4_t inRange = vcltq_u32(vsubq_u32(cp, vdupq_n_u32(0x10000)), vdupq_n_u32(0x100000));
  if (vminvq_u32(vandq_u32(shaped, inRange)) == 0) return 0;

  // high = D800 + (cp - 10000) >> 10 = (cp >> 10) + D7C0
  const uint32x4_t high = vaddq_u32(vshrq_n_u32(cp, 10), vdupq_n_u32(0xD7C0));
  const uint32x4_t low = vorrq_u32(vandq_u32(cp, vdupq_n_u32(0x3FF)), vdupq_n_u32(0xDC00));
  uint8x16_t pairs = vreinterpretq_u8_u32(vsliq_n_u32(high, low, 16));
  if constexpr (kOrder == ByteOrder::BigEndian) pairs = vrev16q_u8(pairs);
  vst1q_u8(dst, pairs);
  dst += 16;
  return 16;
}

// Where the block loops stand: input, output and the budget of
// Utf8BlockBudget.
struct BlockCursor {
  const uint8_t* src;
  uint8_t* dst;
  ptrdiff_t budget;
};

// Blocks whose longest characters have kLongest bytes: 1- and 2-byte ones
// (Latin accents, Greek, Cyrillic, Hebrew, Arabic), 3-byte ones (CJK, Indic,
// Thai) or 4-byte ones (emoji). A shape common in such text goes first (five
// 3-byte characters in a row, four 4-byte ones), then two blocks at once
// where the next one has no longer characters, then one. Returns false at a
// block it does not take, true when the budget runs out or the next block
// is of another kind (the caller's first block is of this kind, so true
// means progress). Each kind is its own instance, not inlined, so that its
// constants and the other kinds' do not compete for registers.
template <ByteOrder kOrder, int kLongest>
[[gnu::noinline]] bool ConvertBlocksUpTo(BlockCursor& at) {
  // The leads of this kind's longest characters start at kFirstLead; longer
  // ones start at kPastLead.
  constexpr uint8_t kFirstLead = kLongest == 2 ? 0x80 : kLongest == 3 ? 0xE0 : 0xF0;
  constexpr unsigned kPastLead = kLongest == 2 ? 0xE0 : kLongest == 3 ? 0xF0 : 0x100;
  const uint8_t* src = at.src;
  uint8_t* dst = at.dst;
  ptrdiff_t budget = at.budget;
  bool taken = true;
  while (budget >= 0) {
    const uint8x16_t v = vld1q_u8(src);
    const unsigned top = vmaxvq_u8(v);
    if (top < kFirstLead || top >= kPastLead) break;
    size_t read = 0;
    if constexpr (kLongest == 3) read = ConvertThreeByteRun<kOrder>(dst, v);
    if constexpr (kLongest == 4) read = ConvertFourByteBlock<kOrder>(dst, v);
    if (read == 0 && budget >= 16) {
      const uint8x16_t next = vld1q_u8(src + 16);
      if (vmaxvq_u8(next) < kPastLead) read = ConvertDoubleBlock<kOrder, kLongest>(dst, v, next);
    }
    if (read == 0) read = ConvertBlock<kOrder, kLongest>(dst, v);
    if (read == 0) {
      taken = false;
      break;
    }
    src += read;
    budget -= static_cast<ptrdiff_t>(read);
  }
  at = {src, dst, budget};
  return taken;
}

}  // namespace neon_utf8

// Converts whole, well-formed 16-byte blocks while they fit and returns at
// the first block it does not take, the cursors standing at a character
// boundary with everything before them converted.
template <ByteOrder kOrder>
inline void ConvertUtf8ToUtf16Blocks(Cursors& c) {
  using namespace neon_utf8;
  const uint8_t* src = c.src;
  uint8_t* dst = c.dst;
  ptrdiff_t budget = Utf8BlockBudget(c.left, c.room);
  while (budget >= 0) {
    const uint8x16_t v = vld1q_u8(src);
    const uint8_t top = vmaxvq_u8(v);
    if (top < 0x80) {
      StoreAscii<kOrder>(dst, v);
      src += 16;
      dst += 32;
      budget -= 16;
      // ASCII tends to come in long runs: 64 bytes per check.
      while (budget >= 48) {
        const uint8x16x4_t a = vld1q_u8_x4(src);
        const uint8x16_t any = vorrq_u8(vorrq_u8(a.val[0], a.val[1]), vorrq_u8(a.val[2], a.val[3]));
        if (vmaxvq_u8(any) >= 0x80) break;
        StoreAscii<kOrder>(dst, a.val[0]);
        StoreAscii<kOrder>(dst + 32, a.val[1]);
        StoreAscii<kOrder>(dst + 64, a.val[2]);
        StoreAscii<kOrder>(dst + 96, a.val[3]);
        src += 64;
        dst += 128;
        budget -= 64;
      }
      continue;
    }
    // A lone block of accents before ASCII, or of typographic quotes and
    // dashes before shorter characters, as in Latin text: entering a loop
    // of its own would cost more than the block itself.
    if (top < 0xF0 && budget >= 16) {
      const uint8_t nextTop = vmaxvq_u8(vld1q_u8(src + 16));
      if (nextTop < (top < 0xE0 ? 0x80 : 0xE0)) {
        const size_t read =
            top < 0xE0 ? ConvertBlock<kOrder, 2>(dst, v) : ConvertBlock<kOrder, 3>(dst, v);
        if (read == 0) break;
        src += read;
        budget -= static_cast<ptrdiff_t>(read);
        continue;
      }
    }
    // Only this copy has its address taken, so the loop above keeps its
    // cursors in registers.
    BlockCursor at{src, dst, budget};
    const bool taken = top < 0xE0   ? ConvertBlocksUpTo<kOrder, 2>(at)
                       : top < 0xF0 ? ConvertBlocksUpTo<kOrder, 3>(at)
                                    : ConvertBlocksUpTo<kOrder, 4>(at);
    src = at.src;
    dst = at.dst;
    budget = at.budget;
    if (!taken) break;
  }
  c.Advance(static_cast<size_t>(src - c.src), static_cast<size_t>(dst - c.dst));
}

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_UTF8_TO_UTF16_NEON_H
