// SPDX-License-Identifier: MIT
// The vector layer on SSE up to SSE4.2 (x86_64), so that the host build
// runs, measures and sanitizes the target's block algorithms: the same
// primitives as neon.h with the same results for every input the
// algorithms give them. Where SSE has no single instruction (horizontal
// max and sums, unsigned compares, bit inserts, 32-byte lookups) a short
// sequence computes the same thing.
#ifndef PELKAM_CORE_SIMD_SSE_H
#define PELKAM_CORE_SIMD_SSE_H

#include <stdint.h>

#include <nmmintrin.h>  // SSE4.2 and the sets below it

#include "simd/base.h"

namespace pelkam::charset::simd {

// For each lane mask of eight units, the weighted count BitsAndWeights16
// returns from bit 8 up: kSet for each set lane and kClear for each other.
template <unsigned kSet, unsigned kClear>
struct alignas(64) SseLaneWeights {
  uint8_t weight[256];
  constexpr SseLaneWeights() : weight{} {
    for (unsigned bits = 0; bits < 256; ++bits) {
      const auto set = static_cast<unsigned>(__builtin_popcount(bits));
      weight[bits] = static_cast<uint8_t>(kSet * set + kClear * (8 - set));
    }
  }
};
template <unsigned kSet, unsigned kClear>
inline constexpr SseLaneWeights<kSet, kClear> kSseLaneWeights{};

// The three views of a register as types of their own, as NEON has them,
// so that a view mixed up fails to compile here too.
struct SseBytes {
  __m128i v;
};
struct SseUnits {
  __m128i v;
};
struct SseWords {
  __m128i v;
};

struct Sse : LayerBase<Sse, SseBytes, SseUnits, SseWords> {
  using Bytes = SseBytes;
  using Units = SseUnits;
  using Words = SseWords;
  struct Planes {
    Bytes low;   // table bytes 0..15
    Bytes high;  // table bytes 16..31
  };
  using Base = LayerBase<Sse, SseBytes, SseUnits, SseWords>;
  using Base::Bits8;
  using Base::StoreInterleaved;

#define PELKAM_SIMD_INLINE [[gnu::always_inline]] static inline
// Operations whose instruction is the same for the views named.
#define PELKAM_SSE_ANY_VIEW \
  template <class View>     \
  requires(__is_same(View, Bytes) || __is_same(View, Units) || __is_same(View, Words))
#define PELKAM_SSE_BYTES_OR_UNITS \
  template <class View>           \
  requires(__is_same(View, Bytes) || __is_same(View, Units))
// A primitive that is one instruction on two registers of one view, named
// beside it.
#define PELKAM_SSE_BINARY(name, View, instruction) \
  PELKAM_SIMD_INLINE View name(View a, View b) { return {instruction(a.v, b.v)}; }

  PELKAM_SIMD_INLINE Bytes AsBytes(Units v) { return {v.v}; }
  PELKAM_SIMD_INLINE Bytes AsBytes(Words v) { return {v.v}; }
  PELKAM_SIMD_INLINE Words AsWords(Bytes v) { return {v.v}; }
  PELKAM_SIMD_INLINE Units AsUnits(Bytes v) { return {v.v}; }
  PELKAM_SIMD_INLINE Words AsWords(Units v) { return {v.v}; }

  PELKAM_SIMD_INLINE Bytes Load(const uint8_t* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
  }
  PELKAM_SIMD_INLINE void Store(uint8_t* p, Bytes v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v.v);
  }
  // In address order: left free, the compiler may issue the upper half
  // first, and the host's cores take stores descending through a line far
  // more slowly. The empty statement reads and writes all 32 bytes, so the
  // first store must come before it and the second after; it emits nothing.
  PELKAM_SIMD_INLINE void Store32(uint8_t* p, Bytes a, Bytes b) {
    Store(p, a);
    __asm__("" : "+m"(*reinterpret_cast<uint8_t(*)[32]>(p)));
    Store(p + 16, b);
  }
  PELKAM_SIMD_INLINE void StoreLow8(uint8_t* p, Bytes v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v.v);
  }
  PELKAM_SIMD_INLINE void StoreHigh8(uint8_t* p, Bytes v) {
    StoreLow8(p, {_mm_unpackhi_epi64(v.v, v.v)});
  }
  template <int kLane>
  PELKAM_SIMD_INLINE uint32_t Lane32(Bytes v) {
    return static_cast<uint32_t>(_mm_extract_epi32(v.v, kLane));
  }
  template <int kLane>
  PELKAM_SIMD_INLINE void StoreLane16(uint8_t* p, Bytes v) {
    const auto unit = static_cast<uint16_t>(_mm_extract_epi16(v.v, kLane));
    __builtin_memcpy(p, &unit, 2);
  }

  PELKAM_SIMD_INLINE Bytes Splat8(uint8_t x) { return {_mm_set1_epi8(static_cast<char>(x))}; }
  PELKAM_SIMD_INLINE Bytes Zero() { return {_mm_setzero_si128()}; }
  PELKAM_SIMD_INLINE Bytes Lanes8(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4,
                                  uint8_t a5, uint8_t a6, uint8_t a7, uint8_t a8, uint8_t a9,
                                  uint8_t a10, uint8_t a11, uint8_t a12, uint8_t a13, uint8_t a14,
                                  uint8_t a15) {
    const auto c = [](uint8_t x) { return static_cast<char>(x); };
    return {_mm_setr_epi8(c(a0), c(a1), c(a2), c(a3), c(a4), c(a5), c(a6), c(a7), c(a8), c(a9),
                          c(a10), c(a11), c(a12), c(a13), c(a14), c(a15))};
  }
  PELKAM_SIMD_INLINE Units Splat16(uint16_t x) { return {_mm_set1_epi16(static_cast<short>(x))}; }
  PELKAM_SIMD_INLINE Words Splat32(uint32_t x) { return {_mm_set1_epi32(static_cast<int>(x))}; }
  PELKAM_SIMD_INLINE Units Lanes16(uint16_t a0, uint16_t a1, uint16_t a2, uint16_t a3, uint16_t a4,
                                   uint16_t a5, uint16_t a6, uint16_t a7) {
    return {_mm_setr_epi16(static_cast<short>(a0), static_cast<short>(a1), static_cast<short>(a2),
                           static_cast<short>(a3), static_cast<short>(a4), static_cast<short>(a5),
                           static_cast<short>(a6), static_cast<short>(a7))};
  }

  PELKAM_SSE_ANY_VIEW
  PELKAM_SIMD_INLINE View And(View a, View b) { return {_mm_and_si128(a.v, b.v)}; }
  PELKAM_SSE_ANY_VIEW
  PELKAM_SIMD_INLINE View Or(View a, View b) { return {_mm_or_si128(a.v, b.v)}; }
  PELKAM_SSE_BYTES_OR_UNITS
  PELKAM_SIMD_INLINE View AndNot(View a, View b) { return {_mm_andnot_si128(b.v, a.v)}; }
  PELKAM_SSE_BYTES_OR_UNITS
  PELKAM_SIMD_INLINE View Xor(View a, View b) { return {_mm_xor_si128(a.v, b.v)}; }
  // Whole-lane masks: the byte blend looks at each byte's top bit only.
  PELKAM_SSE_BYTES_OR_UNITS
  PELKAM_SIMD_INLINE View Blend(View mask, View a, View b) {
    return {_mm_blendv_epi8(b.v, a.v, mask.v)};
  }

  // Shifts: the inserts (b << n into a, keeping a's low n bits) as a mask
  // and an OR, there being no such instruction.
  // Counts are checked as NEON checks its immediates: SSE would take any
  // and give zeros. There are no byte shifts: 16-bit ones, and a mask for
  // the bits that crossed from the neighbouring byte.
  template <int n>
  PELKAM_SIMD_INLINE Bytes ShiftRight8(Bytes v) {
    static_assert(n >= 1 && n < 8, "a count NEON takes");
    return And(Bytes{_mm_srli_epi16(v.v, n)}, Splat8(static_cast<uint8_t>(0xFF >> n)));
  }
  template <int n>
  PELKAM_SIMD_INLINE Bytes Insert8(Bytes a, Bytes b) {
    static_assert(n >= 1 && n < 8, "a count NEON takes");
    const Bytes shifted =
        And(Bytes{_mm_slli_epi16(b.v, n)}, Splat8(static_cast<uint8_t>(0xFF << n)));
    return Or(And(a, Splat8(static_cast<uint8_t>((1u << n) - 1))), shifted);
  }
  template <int n>
  PELKAM_SIMD_INLINE Words ShiftLeft32(Words v) {
    static_assert(n >= 1 && n < 32, "a count NEON takes");
    return {_mm_slli_epi32(v.v, n)};
  }
  template <int n>
  PELKAM_SIMD_INLINE Bytes Behind(Bytes before, Bytes v) {
    static_assert(n >= 1 && n < 16, "a count NEON takes");
    return {_mm_alignr_epi8(v.v, before.v, 16 - n)};
  }
  template <int n>
  PELKAM_SIMD_INLINE Units ShiftRight16(Units v) {
    static_assert(n >= 1 && n < 16, "a count NEON takes");
    return {_mm_srli_epi16(v.v, n)};
  }
  template <int n>
  PELKAM_SIMD_INLINE Words ShiftRight32(Words v) {
    static_assert(n >= 1 && n < 32, "a count NEON takes");
    return {_mm_srli_epi32(v.v, n)};
  }
  template <int n>
  PELKAM_SIMD_INLINE Units ShiftDown16(Units v) {
    static_assert(n >= 1 && n < 8, "a count NEON takes");
    return {_mm_srli_si128(v.v, 2 * n)};
  }
  template <int n>
  PELKAM_SIMD_INLINE Units Insert16(Units a, Units b) {
    static_assert(n >= 1 && n < 16, "a count NEON takes");
    return Or(And(a, Splat16((1u << n) - 1)), Units{_mm_slli_epi16(b.v, n)});
  }
  // No mask: lanes of a are below 1 << n.
  template <int n>
  PELKAM_SIMD_INLINE Units OrShifted16(Units a, Units b) {
    static_assert(n >= 1 && n < 16, "a count NEON takes");
    return Or(a, Units{_mm_slli_epi16(b.v, n)});
  }
  template <int n>
  PELKAM_SIMD_INLINE Words Insert32(Words a, Words b) {
    static_assert(n >= 1 && n < 32, "a count NEON takes");
    return Or(And(a, Splat32((1u << n) - 1)), Words{_mm_slli_epi32(b.v, n)});
  }
  // One shuffle rather than two shifts and an OR.
  PELKAM_SIMD_INLINE Bytes SwapUnitBytes(Bytes v) {
    return {
        _mm_shuffle_epi8(v.v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14))};
  }

  // Unsigned compares through the unsigned minimum or maximum: v <= limit
  // exactly when min(v, limit) == v.
  PELKAM_SSE_BINARY(Equal16, Units, _mm_cmpeq_epi16)
  PELKAM_SSE_BINARY(Equal8, Bytes, _mm_cmpeq_epi8)
  PELKAM_SSE_BINARY(Equal32, Words, _mm_cmpeq_epi32)
  PELKAM_SIMD_INLINE Bytes AtLeast8(Bytes v, uint8_t limit) {
    return {_mm_cmpeq_epi8(_mm_max_epu8(v.v, Splat8(limit).v), v.v)};
  }
  PELKAM_SIMD_INLINE Bytes Below8(Bytes v, uint8_t limit) {
    return {_mm_cmpeq_epi8(_mm_min_epu8(v.v, Splat8(static_cast<uint8_t>(limit - 1)).v), v.v)};
  }
  PELKAM_SIMD_INLINE Bytes AtLeastSigned8(Bytes v, int8_t limit) {
    return {_mm_cmpgt_epi8(v.v, _mm_set1_epi8(static_cast<char>(limit - 1)))};
  }
  // No block algorithm compares this way; the mutation run puts it in place
  // of Below16.
  PELKAM_SIMD_INLINE Units AtLeast16(Units v, uint16_t limit) {
    return {_mm_cmpeq_epi16(_mm_max_epu16(v.v, Splat16(limit).v), v.v)};
  }
  PELKAM_SIMD_INLINE Words Below32(Words v, uint32_t limit) {
    return {_mm_cmpeq_epi32(_mm_min_epu32(v.v, Splat32(limit - 1).v), v.v)};
  }
  // Signed compares are exact for counts up to 16.
  PELKAM_SIMD_INLINE Bytes FirstBytes(unsigned n) {
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return {_mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)), lanes)};
  }
  PELKAM_SIMD_INLINE Units AtMost16(Units v, uint16_t limit) {
    return {_mm_cmpeq_epi16(_mm_min_epu16(v.v, Splat16(limit).v), v.v)};
  }

  // Wrapping arithmetic.
  PELKAM_SSE_BINARY(Add8, Bytes, _mm_add_epi8)
  PELKAM_SSE_BINARY(Sub8, Bytes, _mm_sub_epi8)
  PELKAM_SSE_BINARY(Min16, Units, _mm_min_epu16)
  PELKAM_SSE_BINARY(Sub32, Words, _mm_sub_epi32)
  PELKAM_SSE_BINARY(Add16, Units, _mm_add_epi16)
  PELKAM_SSE_BINARY(Sub16, Units, _mm_sub_epi16)
  PELKAM_SSE_BINARY(Mul16, Units, _mm_mullo_epi16)
  PELKAM_SSE_BINARY(Add32, Words, _mm_add_epi32)

  PELKAM_SSE_BYTES_OR_UNITS
  PELKAM_SIMD_INLINE bool Any(View v) { return !_mm_testz_si128(v.v, v.v); }
  // One test of the AND, which it does not form.
  PELKAM_SSE_BYTES_OR_UNITS
  PELKAM_SIMD_INLINE bool AnyOf(View v, View bits) { return !_mm_testz_si128(v.v, bits.v); }
  // Compare results: every byte is 0 or 0xFF, so the byte mask says it all.
  PELKAM_SSE_ANY_VIEW
  PELKAM_SIMD_INLINE bool All(View mask) { return _mm_movemask_epi8(mask.v) == 0xFFFF; }
  PELKAM_SIMD_INLINE unsigned Bits8(Bytes mask) {
    return static_cast<unsigned>(_mm_movemask_epi8(mask.v));
  }

  // From 0x80 up, a lane from `limit` up keeps its top bit when
  // `limit - 0x80` is taken away, saturating, and the byte mask answers:
  // the branch fuses with its test, which a bit test (PTEST) does not.
  // Below 0x80, a lane from `limit` up leaves something when `limit - 1` is
  // taken away.
  PELKAM_SIMD_INLINE bool AllBelow8(Bytes v, unsigned limit) {
    if (limit > 0xFF) return true;
    if (limit >= 0x80) {
      const __m128i top =
          limit == 0x80 ? v.v : _mm_subs_epu8(v.v, Splat8(static_cast<uint8_t>(limit - 0x80)).v);
      return _mm_movemask_epi8(top) == 0;
    }
    const __m128i over = _mm_subs_epu8(v.v, Splat8(static_cast<uint8_t>(limit - 1)).v);
    return _mm_testz_si128(over, over);
  }
  // For units the bit test stays: no byte mask holds a unit's range.
  PELKAM_SIMD_INLINE bool AllBelow16(Units v, unsigned limit) {
    if (limit > 0xFFFF) return true;
    if (__builtin_constant_p(limit) && (limit & (limit - 1)) == 0) {
      return _mm_testz_si128(v.v, Splat16(static_cast<uint16_t>(-limit)).v);
    }
    const __m128i over = _mm_subs_epu16(v.v, Splat16(static_cast<uint16_t>(limit - 1)).v);
    return _mm_testz_si128(over, over);
  }
  // A lane below `limit` leaves something when it is taken from `limit`,
  // saturating.
  PELKAM_SIMD_INLINE bool AllAtLeast16(Units v, uint16_t limit) {
    const __m128i under = _mm_subs_epu16(Splat16(limit).v, v.v);
    return _mm_testz_si128(under, under);
  }
  PELKAM_SIMD_INLINE unsigned LaneBits16(Units mask) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(mask.v, mask.v))) & 0xFF;
  }
  // Packing the two masks side by side gives all sixteen bits at once.
  PELKAM_SIMD_INLINE unsigned LaneBits16(Units a, Units b) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a.v, b.v)));
  }
  // The weighted count from a table of the lane masks, SSE having no sum
  // over lane weights: one load, the mask bits from the movemask, so that a
  // block's shuffle row waits for that load only. Flags in lanes of `mask`
  // do not count: one test of the flags without the mask.
  template <unsigned kSet, unsigned kClear>
  PELKAM_SIMD_INLINE unsigned BitsAndWeights16(Units mask, Units flags) {
    const unsigned bits = LaneBits16(mask);
    const unsigned weight = kSseLaneWeights<kSet, kClear>.weight[bits];
    // The table's range, which the compiler cannot see: without it, a test
    // of the flag bit above it stays in the code as a second branch.
    constexpr unsigned kMaxWeight = kSet > kClear ? kSet : kClear;
    if (weight > 8 * kMaxWeight) __builtin_unreachable();
    return (bits | weight << 8) | (_mm_testc_si128(mask.v, flags.v) ? 0 : 0x2000);
  }
  // With every lane below 0x100, the byte sums of each 64-bit half are the
  // lane sums.
  PELKAM_SIMD_INLINE void HalfSums16(Units v, unsigned& low, unsigned& high) {
    const __m128i sums = _mm_sad_epu8(v.v, _mm_setzero_si128());
    low = static_cast<unsigned>(_mm_extract_epi16(sums, 0));
    high = static_cast<unsigned>(_mm_extract_epi16(sums, 4));
  }

  // Saturating packs: exact for lanes below 0x100.
  PELKAM_SIMD_INLINE Bytes Narrow16(Units a, Units b) { return {_mm_packus_epi16(a.v, b.v)}; }
  PELKAM_SIMD_INLINE Planes ThreePlanes(Units a, Units b, Units c) {
    return {{_mm_packus_epi16(a.v, b.v)}, {_mm_packus_epi16(c.v, c.v)}};
  }
  PELKAM_SIMD_INLINE Planes TwoPlanes(Bytes a, Bytes b) { return {a, b}; }
  PELKAM_SSE_BINARY(InterleaveLow8, Bytes, _mm_unpacklo_epi8)
  PELKAM_SSE_BINARY(InterleaveHigh8, Bytes, _mm_unpackhi_epi8)
  // a and b interleaved in pairs, then each 16-byte window of the output
  // picks its pairs and its bytes of c: the middle window's pairs straddle
  // the two halves, and one byte alignment brings them into one register.
  PELKAM_SIMD_INLINE void StoreInterleaved(uint8_t* p, Bytes a, Bytes b, Bytes c) {
    const __m128i low = _mm_unpacklo_epi8(a.v, b.v);        // a0 b0 .. a7 b7
    const __m128i high = _mm_unpackhi_epi8(a.v, b.v);       // a8 b8 .. a15 b15
    const __m128i middle = _mm_alignr_epi8(high, low, 11);  // b5 a6 b6 .. a13
    constexpr char z = -1;                                  // picks zero
    const auto pick = [](__m128i x, __m128i lanes) { return Bytes{_mm_shuffle_epi8(x, lanes)}; };
    Store(p, Or(pick(low, _mm_setr_epi8(0, 1, z, 2, 3, z, 4, 5, z, 6, 7, z, 8, 9, z, 10)),
                pick(c.v, _mm_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z))));
    Store(p + 16, Or(pick(middle, _mm_setr_epi8(0, z, 1, 2, z, 3, 4, z, 5, 6, z, 7, 8, z, 9, 10)),
                     pick(c.v, _mm_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z))));
    Store(p + 32,
          Or(pick(high, _mm_setr_epi8(z, 6, 7, z, 8, 9, z, 10, 11, z, 12, 13, z, 14, 15, z)),
             pick(c.v, _mm_setr_epi8(10, z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15))));
  }

  PELKAM_SSE_BINARY(Lookup16, Bytes, _mm_shuffle_epi8)
  // Lookup32's tables hold each index i as i + 0x70: 0x70..0x7F for `low`,
  // 0x80..0x8F for `high`. The byte shuffle reads an index's low nibble and
  // picks zero where its top bit is set, so the stored index picks from
  // `low` as it is and, with its top bit flipped, from `high`: one
  // instruction on the index, where the plain index needs two.
  static constexpr uint8_t kLookup32Bias = 0x70;
  PELKAM_SIMD_INLINE Bytes Lookup32(Planes table, Bytes index) {
    const __m128i fromLow = _mm_shuffle_epi8(table.low.v, index.v);
    const __m128i fromHigh = _mm_shuffle_epi8(table.high.v, _mm_xor_si128(index.v, Splat8(0x80).v));
    return {_mm_or_si128(fromLow, fromHigh)};
  }

#undef PELKAM_SSE_BINARY
#undef PELKAM_SSE_BYTES_OR_UNITS
#undef PELKAM_SSE_ANY_VIEW
#undef PELKAM_SIMD_INLINE
};

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_SSE_H
