// SPDX-License-Identifier: MIT
// The vector layer on Advanced SIMD (aarch64): the primitives the block
// algorithms are written in, each one instruction or a short fixed
// sequence. The target is little-endian: unit i of a register holds its
// bytes 2i (low) and 2i + 1 (high).
#ifndef PELKAM_CORE_SIMD_NEON_H
#define PELKAM_CORE_SIMD_NEON_H

#include <arm_neon.h>
#include <stdint.h>

#include "simd/base.h"

namespace pelkam::charset::simd {

struct Neon : LayerBase<Neon, uint8x16_t, uint16x8_t, uint32x4_t> {
  // One register seen as 16 bytes, 8 units of 16 bits or 4 words of 32: the
  // operations on each view are those of its lane width, so the compiler
  // keeps each constant in one form and does not build it twice.
  using Bytes = uint8x16_t;
  using Units = uint16x8_t;
  using Words = uint32x4_t;
  using Base = LayerBase<Neon, uint8x16_t, uint16x8_t, uint32x4_t>;
  // Two registers read as one 32-byte table by Lookup32.
  using Planes = uint8x16x2_t;
  // Four registers loaded and tested together.
  using Quad = uint8x16x4_t;

#define PELKAM_SIMD_INLINE [[gnu::always_inline]] static inline

  // Views; they cost nothing.
  PELKAM_SIMD_INLINE Bytes AsBytes(Units v) { return vreinterpretq_u8_u16(v); }
  PELKAM_SIMD_INLINE Bytes AsBytes(Words v) { return vreinterpretq_u8_u32(v); }
  PELKAM_SIMD_INLINE Words AsWords(Bytes v) { return vreinterpretq_u32_u8(v); }
  PELKAM_SIMD_INLINE Units AsUnits(Bytes v) { return vreinterpretq_u16_u8(v); }
  PELKAM_SIMD_INLINE Words AsWords(Units v) { return vreinterpretq_u32_u16(v); }

  // Memory. Loads and stores need no alignment.
  PELKAM_SIMD_INLINE Bytes Load(const uint8_t* p) { return vld1q_u8(p); }
  PELKAM_SIMD_INLINE Quad Load64(const uint8_t* p) { return vld1q_u8_x4(p); }
  // Four LDR, kept apart by compiler barriers so that they are not paired:
  // an in-order core (cortex-a55) issues LDP of Q registers, or LD1 of
  // four, at a fraction of the rate of single loads.
  PELKAM_SIMD_INLINE Quad Load64Apart(const uint8_t* p) {
    Quad q;
    q.val[0] = vld1q_u8(p);
    asm volatile("" ::: "memory");
    q.val[1] = vld1q_u8(p + 16);
    asm volatile("" ::: "memory");
    q.val[2] = vld1q_u8(p + 32);
    asm volatile("" ::: "memory");
    q.val[3] = vld1q_u8(p + 48);
    return q;
  }
  PELKAM_SIMD_INLINE void Store(uint8_t* p, Bytes v) { vst1q_u8(p, v); }
  PELKAM_SIMD_INLINE void Store32(uint8_t* p, Bytes a, Bytes b) {
    vst1q_u8_x2(p, (uint8x16x2_t{{a, b}}));
  }
  PELKAM_SIMD_INLINE void StoreLow8(uint8_t* p, Bytes v) { vst1_u8(p, vget_low_u8(v)); }
  PELKAM_SIMD_INLINE void StoreHigh8(uint8_t* p, Bytes v) { vst1_u8(p, vget_high_u8(v)); }
  template <int kLane>
  PELKAM_SIMD_INLINE void StoreLane16(uint8_t* p, Bytes v) {
    vst1q_lane_u16(reinterpret_cast<uint16_t*>(p), vreinterpretq_u16_u8(v), kLane);
  }
  template <int kLane>
  PELKAM_SIMD_INLINE uint32_t Lane32(Bytes v) {
    return vgetq_lane_u32(vreinterpretq_u32_u8(v), kLane);
  }

  // Constants.
  PELKAM_SIMD_INLINE Bytes Splat8(uint8_t x) { return vdupq_n_u8(x); }
  PELKAM_SIMD_INLINE Bytes Zero() { return vdupq_n_u8(0); }
  PELKAM_SIMD_INLINE Bytes Lanes8(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4,
                                  uint8_t a5, uint8_t a6, uint8_t a7, uint8_t a8, uint8_t a9,
                                  uint8_t a10, uint8_t a11, uint8_t a12, uint8_t a13, uint8_t a14,
                                  uint8_t a15) {
    return uint8x16_t{a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
  }
  PELKAM_SIMD_INLINE Units Splat16(uint16_t x) { return vdupq_n_u16(x); }
  PELKAM_SIMD_INLINE Words Splat32(uint32_t x) { return vdupq_n_u32(x); }
  PELKAM_SIMD_INLINE Units Lanes16(uint16_t a0, uint16_t a1, uint16_t a2, uint16_t a3, uint16_t a4,
                                   uint16_t a5, uint16_t a6, uint16_t a7) {
    return uint16x8_t{a0, a1, a2, a3, a4, a5, a6, a7};
  }

  // Bits, in each view. Select takes `a` where a bit of `mask` is set, else
  // `b`: one instruction, which serves Blend too.
  PELKAM_SIMD_INLINE Bytes And(Bytes a, Bytes b) { return vandq_u8(a, b); }
  PELKAM_SIMD_INLINE Units And(Units a, Units b) { return vandq_u16(a, b); }
  PELKAM_SIMD_INLINE Words And(Words a, Words b) { return vandq_u32(a, b); }
  PELKAM_SIMD_INLINE Bytes Or(Bytes a, Bytes b) { return vorrq_u8(a, b); }
  PELKAM_SIMD_INLINE Units Or(Units a, Units b) { return vorrq_u16(a, b); }
  PELKAM_SIMD_INLINE Words Or(Words a, Words b) { return vorrq_u32(a, b); }
  PELKAM_SIMD_INLINE Bytes AndNot(Bytes a, Bytes b) { return vbicq_u8(a, b); }  // a & ~b
  PELKAM_SIMD_INLINE Units AndNot(Units a, Units b) { return vbicq_u16(a, b); }
  PELKAM_SIMD_INLINE Units Xor(Units a, Units b) { return veorq_u16(a, b); }
  PELKAM_SIMD_INLINE Bytes Xor(Bytes a, Bytes b) { return veorq_u8(a, b); }
  PELKAM_SIMD_INLINE Bytes Select(Bytes mask, Bytes a, Bytes b) { return vbslq_u8(mask, a, b); }
  PELKAM_SIMD_INLINE Units Select(Units mask, Units a, Units b) { return vbslq_u16(mask, a, b); }

  // Arithmetic, wrapping.
  PELKAM_SIMD_INLINE Bytes Add8(Bytes a, Bytes b) { return vaddq_u8(a, b); }
  PELKAM_SIMD_INLINE Bytes Sub8(Bytes a, Bytes b) { return vsubq_u8(a, b); }
  PELKAM_SIMD_INLINE Units Min16(Units a, Units b) { return vminq_u16(a, b); }
  PELKAM_SIMD_INLINE Words Sub32(Words a, Words b) { return vsubq_u32(a, b); }
  PELKAM_SIMD_INLINE Units Add16(Units a, Units b) { return vaddq_u16(a, b); }
  PELKAM_SIMD_INLINE Units Sub16(Units a, Units b) { return vsubq_u16(a, b); }
  PELKAM_SIMD_INLINE Units Mul16(Units a, Units b) { return vmulq_u16(a, b); }
  PELKAM_SIMD_INLINE Words Add32(Words a, Words b) { return vaddq_u32(a, b); }

  // Shifts within lanes. Insert puts b << n into a, keeping a's low n bits.
  template <int n>
  PELKAM_SIMD_INLINE Bytes ShiftRight8(Bytes v) {
    return vshrq_n_u8(v, n);
  }
  template <int n>
  PELKAM_SIMD_INLINE Bytes Insert8(Bytes a, Bytes b) {
    return vsliq_n_u8(a, b, n);
  }
  template <int n>
  PELKAM_SIMD_INLINE Words ShiftLeft32(Words v) {
    return vshlq_n_u32(v, n);
  }
  template <int n>
  PELKAM_SIMD_INLINE Units ShiftRight16(Units v) {
    return vshrq_n_u16(v, n);
  }
  // The insert serves OrShifted16 too: it keeps lanes below 1 << n whole.
  template <int n>
  PELKAM_SIMD_INLINE Units Insert16(Units a, Units b) {
    return vsliq_n_u16(a, b, n);
  }
  template <int n>
  PELKAM_SIMD_INLINE Words ShiftRight32(Words v) {
    return vshrq_n_u32(v, n);
  }
  template <int n>
  PELKAM_SIMD_INLINE Words Insert32(Words a, Words b) {
    return vsliq_n_u32(a, b, n);
  }
  // The 16 bytes that end n bytes into v: the last n of `before`, then v.
  template <int n>
  PELKAM_SIMD_INLINE Bytes Behind(Bytes before, Bytes v) {
    return vextq_u8(before, v, 16 - n);
  }
  // Units n.. of v moved to the front, zeros behind.
  template <int n>
  PELKAM_SIMD_INLINE Units ShiftDown16(Units v) {
    return vextq_u16(v, vdupq_n_u16(0), n);
  }
  // Swaps the two bytes of every 16-bit unit.
  PELKAM_SIMD_INLINE Bytes SwapUnitBytes(Bytes v) { return vrev16q_u8(v); }

  // Compares, unsigned but for AtLeastSigned8: all ones where true. The
  // limits of Below are at least 1, of AtLeastSigned8 above -128 (SSE
  // compares with the limit less one).
  PELKAM_SIMD_INLINE Bytes Equal8(Bytes a, Bytes b) { return vceqq_u8(a, b); }
  PELKAM_SIMD_INLINE Bytes Below8(Bytes v, uint8_t limit) { return vcltq_u8(v, vdupq_n_u8(limit)); }
  PELKAM_SIMD_INLINE Bytes AtLeast8(Bytes v, uint8_t limit) {
    return vcgeq_u8(v, vdupq_n_u8(limit));
  }
  PELKAM_SIMD_INLINE Bytes AtLeastSigned8(Bytes v, int8_t limit) {
    return vcgeq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(limit));
  }
  // No block algorithm compares this way; the mutation run puts it in place
  // of Below16.
  PELKAM_SIMD_INLINE Units AtLeast16(Units v, uint16_t limit) {
    return vcgeq_u16(v, vdupq_n_u16(limit));
  }
  PELKAM_SIMD_INLINE Words Equal32(Words a, Words b) { return vceqq_u32(a, b); }
  PELKAM_SIMD_INLINE Words Below32(Words v, uint32_t limit) {
    return vcltq_u32(v, vdupq_n_u32(limit));
  }
  // All ones in the first n bytes (n at most 16), zeros behind.
  PELKAM_SIMD_INLINE Bytes FirstBytes(unsigned n) {
    const uint8x16_t lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return vcltq_u8(lanes, vdupq_n_u8(static_cast<uint8_t>(n)));
  }
  PELKAM_SIMD_INLINE Units Equal16(Units a, Units b) { return vceqq_u16(a, b); }
  PELKAM_SIMD_INLINE Units Below16(Units v, uint16_t limit) {
    return vcltq_u16(v, vdupq_n_u16(limit));
  }
  PELKAM_SIMD_INLINE Units AtMost16(Units v, uint16_t limit) {
    return vcleq_u16(v, vdupq_n_u16(limit));
  }

  // Across the register.
  PELKAM_SIMD_INLINE bool Any(Units v) { return vmaxvq_u32(vreinterpretq_u32_u16(v)) != 0; }
  // A saturating narrow keeps every unit that is not zero so, and it runs
  // beside the compares rather than on their pipe.
  PELKAM_SIMD_INLINE bool Any(Bytes v) {
    return vget_lane_u64(vreinterpret_u64_u8(vqmovn_u16(vreinterpretq_u16_u8(v))), 0) != 0;
  }
  // Whether every lane is below `limit` (up to 0x100 or 0x10000): one
  // maximum, which the compiler computes once for all the limits a block
  // is tested against.
  PELKAM_SIMD_INLINE bool AllBelow8(Bytes v, unsigned limit) { return vmaxvq_u8(v) < limit; }
  PELKAM_SIMD_INLINE bool AllBelow16(Units v, unsigned limit) { return vmaxvq_u16(v) < limit; }
  // A pairwise maximum, which runs on either vector pipe where the maximum
  // across the register takes two issues of one, then the eight top bits.
  PELKAM_SIMD_INLINE bool NoTopBit8(Bytes v) {
    const uint64_t pairs = vgetq_lane_u64(vreinterpretq_u64_u8(vpmaxq_u8(v, v)), 0);
    return (pairs & 0x8080808080808080u) == 0;
  }
  // Whether the largest byte is from `low` up and below `high`.
  PELKAM_SIMD_INLINE bool MaxIn8(Bytes v, unsigned low, unsigned high) {
    return vmaxvq_u8(v) - low < high - low;
  }
  // Whether every lane of a compare result is set.
  PELKAM_SIMD_INLINE bool All(Bytes mask) { return vminvq_u8(mask) != 0; }
  PELKAM_SIMD_INLINE bool All(Units mask) { return vminvq_u16(mask) != 0; }
  PELKAM_SIMD_INLINE bool All(Words mask) { return vminvq_u32(mask) != 0; }
  // Bit i set where byte i of a compare result is set; for two, bit 16 + i
  // for byte i of the second. Pairwise sums of weighted bytes.
  PELKAM_SIMD_INLINE unsigned Bits8(Bytes mask) {
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t sums = vandq_u8(mask, weights);
    sums = vpaddq_u8(sums, sums);
    sums = vpaddq_u8(sums, sums);
    sums = vpaddq_u8(sums, sums);
    return vgetq_lane_u16(vreinterpretq_u16_u8(sums), 0);
  }
  PELKAM_SIMD_INLINE uint32_t Bits8(Bytes a, Bytes b) {
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t sums = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
    sums = vpaddq_u8(sums, sums);
    sums = vpaddq_u8(sums, sums);
    return vgetq_lane_u32(vreinterpretq_u32_u8(sums), 0);
  }
  // Whether any of bytes 0..last of a compare result is set: a nibble per
  // byte is cheaper to form than a bit.
  PELKAM_SIMD_INLINE bool AnyUpTo(Bytes mask, unsigned last) {
    const uint64_t nibbles =
        vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(mask), 4)), 0);
    return (nibbles & (~uint64_t{0} >> (60 - 4 * last))) != 0;
  }
  // Whether every lane is from `limit` up: one minimum.
  PELKAM_SIMD_INLINE bool AllAtLeast16(Units v, uint16_t limit) { return vminvq_u16(v) >= limit; }
  // Bit i set where lane i of a compare result is set.
  PELKAM_SIMD_INLINE unsigned LaneBits16(Units mask) {
    return vaddvq_u16(vandq_u16(mask, uint16x8_t{1, 2, 4, 8, 16, 32, 64, 128}));
  }
  // Bits 0..7 from a and 8..15 from b, as LaneBits16 gives them.
  PELKAM_SIMD_INLINE unsigned LaneBits16(Units a, Units b) {
    const uint16x8_t weights = {0x0101, 0x0202, 0x0404, 0x0808, 0x1010, 0x2020, 0x4040, 0x8080};
    return vaddvq_u16(vandq_u16(vbslq_u16(vdupq_n_u16(0xFF), a, b), weights));
  }
  // A block's lane mask and a weighted count in one: bit i where lane i of
  // `mask` is set, plus 0x100 times kSet for each such lane and kClear for
  // each other (a sum below 0x2000), plus at least 0x2000 when any lane of
  // `flags` (lanes outside `mask`) is set. Here one sum over lane weights.
  template <unsigned kSet, unsigned kClear>
  PELKAM_SIMD_INLINE unsigned BitsAndWeights16(Units mask, Units flags) {
    const uint16x8_t set = {1 + 0x100 * kSet,  2 + 0x100 * kSet,  4 + 0x100 * kSet,
                            8 + 0x100 * kSet,  16 + 0x100 * kSet, 32 + 0x100 * kSet,
                            64 + 0x100 * kSet, 128 + 0x100 * kSet};
    // A flagged lane keeps its 0xFFFF, which is more than any count, so the
    // OR that gives the other lanes their weight is all the flags need.
    const uint16x8_t others = vorrq_u16(flags, vdupq_n_u16(0x100 * kClear));
    return vaddlvq_u16(vbslq_u16(mask, set, others));  // widening: 0xFFFFs must not wrap
  }
  // The sums of lanes 0..3 and 4..7, every lane below 0x100.
  PELKAM_SIMD_INLINE void HalfSums16(Units v, unsigned& low, unsigned& high) {
    low = vaddv_u16(vget_low_u16(v));
    high = vaddv_u16(vget_high_u16(v));
  }

  // Narrowing: the low bytes of a's units, then b's, every unit below
  // 0x100; and the high bytes of any units.
  PELKAM_SIMD_INLINE Bytes Narrow16(Units a, Units b) { return vuzp1q_u8(AsBytes(a), AsBytes(b)); }
  PELKAM_SIMD_INLINE Bytes NarrowHigh16(Units a, Units b) {
    return vuzp2q_u8(AsBytes(a), AsBytes(b));
  }
  // The low bytes of a >> n, then of b >> n, every shifted unit below
  // 0x100: two narrowing shifts.
  template <int n>
  PELKAM_SIMD_INLINE Bytes NarrowShiftRight16(Units a, Units b) {
    return vshrn_high_n_u16(vshrn_n_u16(a, n), b, n);
  }
  // Three byte planes of eight for Lookup32 from the low bytes of the units
  // of a, b and c, every unit below 0x100: a at 0..7, b at 8..15, c at
  // 16..23. One unzip gives both registers.
  PELKAM_SIMD_INLINE Planes ThreePlanes(Units a, Units b, Units c) {
    return vuzpq_u8(AsBytes(vsliq_n_u16(a, c, 8)), AsBytes(b));
  }
  PELKAM_SIMD_INLINE Planes TwoPlanes(Bytes a, Bytes b) { return Planes{{a, b}}; }
  // Bytes 0..7 (or 8..15) of a and b, interleaved: a0 b0 a1 b1 ...
  PELKAM_SIMD_INLINE Bytes InterleaveLow8(Bytes a, Bytes b) { return vzip1q_u8(a, b); }
  PELKAM_SIMD_INLINE Bytes InterleaveHigh8(Bytes a, Bytes b) { return vzip2q_u8(a, b); }
  // All 16 bytes of a and b, interleaved, as 32 bytes at p.
  PELKAM_SIMD_INLINE void StoreInterleaved(uint8_t* p, Bytes a, Bytes b) {
    vst2q_u8(p, (uint8x16x2_t{{a, b}}));
  }
  // Each byte of v as the low byte (or with kHigh the high byte) of a unit
  // whose other byte is zero, 32 bytes at p: widening moves and a pair
  // store, where ST2 would want v and a zero in neighbouring registers and
  // the compiler copies them there.
  template <bool kHigh>
  PELKAM_SIMD_INLINE void StoreWidened(uint8_t* p, Bytes v) {
    if constexpr (kHigh) {
      vst1q_u16(reinterpret_cast<uint16_t*>(p), vshll_n_u8(vget_low_u8(v), 8));
      vst1q_u16(reinterpret_cast<uint16_t*>(p + 16), vshll_high_n_u8(v, 8));
    } else {
      vst1q_u16(reinterpret_cast<uint16_t*>(p), vmovl_u8(vget_low_u8(v)));
      vst1q_u16(reinterpret_cast<uint16_t*>(p + 16), vaddl_high_u8(v, vdupq_n_u8(0)));
    }
  }
  // And of three: a0 b0 c0 a1 b1 c1 ..., 48 bytes.
  PELKAM_SIMD_INLINE void StoreInterleaved(uint8_t* p, Bytes a, Bytes b, Bytes c) {
    vst3q_u8(p, (uint8x16x3_t{{a, b, c}}));
  }

  // Table lookups: byte i of the result is byte index[i] of the table, zero
  // for an index from 0x80 up.
  PELKAM_SIMD_INLINE Bytes Lookup16(Bytes table, Bytes index) { return vqtbl1q_u8(table, index); }
  // Lookup32's tables hold the indices as they are.
  static constexpr uint8_t kLookup32Bias = 0;
  PELKAM_SIMD_INLINE Bytes Lookup32(Planes table, Bytes index) { return vqtbl2q_u8(table, index); }

#undef PELKAM_SIMD_INLINE
};

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_NEON_H
