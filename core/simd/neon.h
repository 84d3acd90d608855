// The vector layer on Advanced SIMD (aarch64): the primitives the block
// algorithms are written in, each one instruction or a short fixed
// sequence. The target is little-endian: unit i of a register holds its
// bytes 2i (low) and 2i + 1 (high).
#ifndef PELKAM_CORE_SIMD_NEON_H
#define PELKAM_CORE_SIMD_NEON_H

#include <arm_neon.h>
#include <stdint.h>

namespace pelkam::charset::simd {

struct Neon {
  // One register seen as 16 bytes, 8 units of 16 bits or 4 words of 32: the
  // operations on each view are those of its lane width, so the compiler
  // keeps each constant in one form and does not build it twice.
  using Bytes = uint8x16_t;
  using Units = uint16x8_t;
  using Words = uint32x4_t;
  // Two registers read as one 32-byte table by Lookup32.
  using Planes = uint8x16x2_t;
  // Four registers loaded and tested together.
  using Quad = uint8x16x4_t;

#define PELKAM_SIMD_INLINE [[gnu::always_inline]] static inline

  // Views; they cost nothing.
  PELKAM_SIMD_INLINE Bytes AsBytes(Units v) { return vreinterpretq_u8_u16(v); }
  PELKAM_SIMD_INLINE Bytes AsBytes(Words v) { return vreinterpretq_u8_u32(v); }
  PELKAM_SIMD_INLINE Units AsUnits(Bytes v) { return vreinterpretq_u16_u8(v); }
  PELKAM_SIMD_INLINE Words AsWords(Units v) { return vreinterpretq_u32_u16(v); }

  // Memory. Loads and stores need no alignment.
  PELKAM_SIMD_INLINE Bytes Load(const uint8_t* p) { return vld1q_u8(p); }
  PELKAM_SIMD_INLINE Quad Load64(const uint8_t* p) { return vld1q_u8_x4(p); }
  PELKAM_SIMD_INLINE void Store(uint8_t* p, Bytes v) { vst1q_u8(p, v); }
  PELKAM_SIMD_INLINE void Store32(uint8_t* p, Bytes a, Bytes b) {
    vst1q_u8_x2(p, (Planes{{a, b}}));
  }
  PELKAM_SIMD_INLINE void StoreLow8(uint8_t* p, Bytes v) { vst1_u8(p, vget_low_u8(v)); }
  PELKAM_SIMD_INLINE void StoreHigh8(uint8_t* p, Bytes v) { vst1_u8(p, vget_high_u8(v)); }
  template <int kLane>
  PELKAM_SIMD_INLINE uint32_t Lane32(Bytes v) {
    return vgetq_lane_u32(vreinterpretq_u32_u8(v), kLane);
  }

  // Constants.
  PELKAM_SIMD_INLINE Bytes Splat8(uint8_t x) { return vdupq_n_u8(x); }
  PELKAM_SIMD_INLINE Units Splat16(uint16_t x) { return vdupq_n_u16(x); }
  PELKAM_SIMD_INLINE Words Splat32(uint32_t x) { return vdupq_n_u32(x); }
  PELKAM_SIMD_INLINE Units Lanes16(uint16_t a0, uint16_t a1, uint16_t a2, uint16_t a3, uint16_t a4,
                                   uint16_t a5, uint16_t a6, uint16_t a7) {
    return uint16x8_t{a0, a1, a2, a3, a4, a5, a6, a7};
  }

  // Bits, in each view. Select takes `a` where a bit of `mask` is set, else
  // `b`; Blend the same for a mask of whole lanes, as compares give.
  PELKAM_SIMD_INLINE Bytes And(Bytes a, Bytes b) { return vandq_u8(a, b); }
  PELKAM_SIMD_INLINE Units And(Units a, Units b) { return vandq_u16(a, b); }
  PELKAM_SIMD_INLINE Words And(Words a, Words b) { return vandq_u32(a, b); }
  PELKAM_SIMD_INLINE Bytes Or(Bytes a, Bytes b) { return vorrq_u8(a, b); }
  PELKAM_SIMD_INLINE Units Or(Units a, Units b) { return vorrq_u16(a, b); }
  PELKAM_SIMD_INLINE Words Or(Words a, Words b) { return vorrq_u32(a, b); }
  PELKAM_SIMD_INLINE Units AndNot(Units a, Units b) { return vbicq_u16(a, b); }  // a & ~b
  PELKAM_SIMD_INLINE Bytes Select(Bytes mask, Bytes a, Bytes b) { return vbslq_u8(mask, a, b); }
  PELKAM_SIMD_INLINE Units Select(Units mask, Units a, Units b) { return vbslq_u16(mask, a, b); }
  PELKAM_SIMD_INLINE Bytes Blend(Bytes mask, Bytes a, Bytes b) { return vbslq_u8(mask, a, b); }
  PELKAM_SIMD_INLINE Units Blend(Units mask, Units a, Units b) { return vbslq_u16(mask, a, b); }

  // Arithmetic, wrapping.
  PELKAM_SIMD_INLINE Bytes Add8(Bytes a, Bytes b) { return vaddq_u8(a, b); }
  PELKAM_SIMD_INLINE Units Add16(Units a, Units b) { return vaddq_u16(a, b); }
  PELKAM_SIMD_INLINE Units Sub16(Units a, Units b) { return vsubq_u16(a, b); }
  PELKAM_SIMD_INLINE Units Mul16(Units a, Units b) { return vmulq_u16(a, b); }
  PELKAM_SIMD_INLINE Words Add32(Words a, Words b) { return vaddq_u32(a, b); }

  // Shifts within lanes. Insert puts b << n into a, keeping a's low n bits.
  template <int n>
  PELKAM_SIMD_INLINE Units ShiftRight16(Units v) {
    return vshrq_n_u16(v, n);
  }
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
  // Units n.. of v moved to the front, zeros behind.
  template <int n>
  PELKAM_SIMD_INLINE Units ShiftDown16(Units v) {
    return vextq_u16(v, vdupq_n_u16(0), n);
  }
  // Swaps the two bytes of every 16-bit unit.
  PELKAM_SIMD_INLINE Bytes SwapUnitBytes(Bytes v) { return vrev16q_u8(v); }

  // Compares of unsigned units: all ones where true.
  PELKAM_SIMD_INLINE Units Equal16(Units a, Units b) { return vceqq_u16(a, b); }
  PELKAM_SIMD_INLINE Units Below16(Units v, uint16_t limit) {
    return vcltq_u16(v, vdupq_n_u16(limit));
  }
  PELKAM_SIMD_INLINE Units AtMost16(Units v, uint16_t limit) {
    return vcleq_u16(v, vdupq_n_u16(limit));
  }

  // Across the register.
  PELKAM_SIMD_INLINE bool Any(Units v) { return vmaxvq_u32(vreinterpretq_u32_u16(v)) != 0; }
  PELKAM_SIMD_INLINE unsigned Max16(Units v) { return vmaxvq_u16(v); }
  // Bit i set where lane i of a compare result is set.
  PELKAM_SIMD_INLINE unsigned LaneBits16(Units mask) {
    return vaddvq_u16(vandq_u16(mask, uint16x8_t{1, 2, 4, 8, 16, 32, 64, 128}));
  }
  // The sum of the lanes, modulo 0x10000, and without that limit.
  PELKAM_SIMD_INLINE unsigned Sum16(Units v) { return vaddvq_u16(v); }
  PELKAM_SIMD_INLINE unsigned WideSum16(Units v) { return vaddlvq_u16(v); }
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
  // Three byte planes of eight for Lookup32 from the low bytes of the units
  // of a, b and c, every unit below 0x100: a at 0..7, b at 8..15, c at
  // 16..23. One unzip gives both registers.
  PELKAM_SIMD_INLINE Planes ThreePlanes(Units a, Units b, Units c) {
    return vuzpq_u8(AsBytes(vsliq_n_u16(a, c, 8)), AsBytes(b));
  }
  PELKAM_SIMD_INLINE Planes TwoPlanes(Bytes a, Bytes b) { return Planes{{a, b}}; }

  // Table lookups: byte i of the result is byte index[i] of the table, zero
  // for an index from 0x80 up.
  PELKAM_SIMD_INLINE Bytes Lookup16(Bytes table, Bytes index) { return vqtbl1q_u8(table, index); }
  PELKAM_SIMD_INLINE Bytes Lookup32(Planes table, Bytes index) { return vqtbl2q_u8(table, index); }

#undef PELKAM_SIMD_INLINE
};

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_NEON_H
