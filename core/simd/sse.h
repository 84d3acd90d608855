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

struct Sse {
  struct Planes {
    __m128i low;   // table bytes 0..15
    __m128i high;  // table bytes 16..31
  };
  struct Quad {
    __m128i val[4];
  };
  // One type for every view of a register: the operations of all three are
  // one set, so each is defined once.
  using Bytes = __m128i;
  using Units = __m128i;
  using Words = __m128i;

#define PELKAM_SIMD_INLINE [[gnu::always_inline]] static inline
// A primitive that is one instruction on two registers, named beside it.
#define PELKAM_SSE_BINARY(name, instruction) \
  PELKAM_SIMD_INLINE __m128i name(__m128i a, __m128i b) { return instruction(a, b); }

  PELKAM_SIMD_INLINE __m128i AsBytes(__m128i v) { return v; }
  PELKAM_SIMD_INLINE __m128i AsUnits(__m128i v) { return v; }
  PELKAM_SIMD_INLINE __m128i AsWords(__m128i v) { return v; }

  PELKAM_SIMD_INLINE __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  PELKAM_SIMD_INLINE Quad Load64(const uint8_t* p) {
    return {{Load(p), Load(p + 16), Load(p + 32), Load(p + 48)}};
  }
  PELKAM_SIMD_INLINE void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
  // In address order: left free, the compiler may issue the upper half
  // first, and the host's cores take stores that descend through a line
  // far more slowly (UTF-16BE to UTF-8 on English text ran at three
  // quarters of the speed). The empty statement reads and writes all 32
  // bytes, so the first store must come before it and the second after;
  // it emits nothing and fences nothing else.
  PELKAM_SIMD_INLINE void Store32(uint8_t* p, __m128i a, __m128i b) {
    Store(p, a);
    __asm__("" : "+m"(*reinterpret_cast<uint8_t(*)[32]>(p)));
    Store(p + 16, b);
  }
  PELKAM_SIMD_INLINE void StoreLow8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  }
  PELKAM_SIMD_INLINE void StoreHigh8(uint8_t* p, __m128i v) {
    StoreLow8(p, _mm_unpackhi_epi64(v, v));
  }
  template <int kLane>
  PELKAM_SIMD_INLINE uint32_t Lane32(__m128i v) {
    return static_cast<uint32_t>(_mm_extract_epi32(v, kLane));
  }
  template <int kLane>
  PELKAM_SIMD_INLINE void StoreLane16(uint8_t* p, __m128i v) {
    const auto unit = static_cast<uint16_t>(_mm_extract_epi16(v, kLane));
    __builtin_memcpy(p, &unit, 2);
  }

  PELKAM_SIMD_INLINE __m128i Splat8(uint8_t x) { return _mm_set1_epi8(static_cast<char>(x)); }
  PELKAM_SIMD_INLINE __m128i Zero() { return _mm_setzero_si128(); }
  PELKAM_SIMD_INLINE __m128i Lanes8(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4,
                                    uint8_t a5, uint8_t a6, uint8_t a7, uint8_t a8, uint8_t a9,
                                    uint8_t a10, uint8_t a11, uint8_t a12, uint8_t a13, uint8_t a14,
                                    uint8_t a15) {
    const auto c = [](uint8_t x) { return static_cast<char>(x); };
    return _mm_setr_epi8(c(a0), c(a1), c(a2), c(a3), c(a4), c(a5), c(a6), c(a7), c(a8), c(a9),
                         c(a10), c(a11), c(a12), c(a13), c(a14), c(a15));
  }
  PELKAM_SIMD_INLINE __m128i Splat16(uint16_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
  PELKAM_SIMD_INLINE __m128i Splat32(uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  PELKAM_SIMD_INLINE __m128i Lanes16(uint16_t a0, uint16_t a1, uint16_t a2, uint16_t a3,
                                     uint16_t a4, uint16_t a5, uint16_t a6, uint16_t a7) {
    return _mm_setr_epi16(static_cast<short>(a0), static_cast<short>(a1), static_cast<short>(a2),
                          static_cast<short>(a3), static_cast<short>(a4), static_cast<short>(a5),
                          static_cast<short>(a6), static_cast<short>(a7));
  }

  PELKAM_SSE_BINARY(And, _mm_and_si128)
  PELKAM_SSE_BINARY(Or, _mm_or_si128)
  PELKAM_SIMD_INLINE __m128i AndNot(__m128i a, __m128i b) { return _mm_andnot_si128(b, a); }
  PELKAM_SSE_BINARY(Xor, _mm_xor_si128)
  PELKAM_SIMD_INLINE __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  // Whole-lane masks: the byte blend looks at each byte's top bit only.
  PELKAM_SIMD_INLINE __m128i Blend(__m128i mask, __m128i a, __m128i b) {
    return _mm_blendv_epi8(b, a, mask);
  }

  // Shifts: the inserts (b << n into a, keeping a's low n bits) as a mask
  // and an OR, there being no such instruction.
  // Counts are checked as NEON checks its immediates: SSE would take any
  // and give zeros. There are no byte shifts: 16-bit ones, and a mask for
  // the bits that crossed from the neighbouring byte.
  template <int n>
  PELKAM_SIMD_INLINE __m128i ShiftRight8(__m128i v) {
    static_assert(n >= 1 && n < 8, "a count NEON takes");
    return And(_mm_srli_epi16(v, n), Splat8(static_cast<uint8_t>(0xFF >> n)));
  }
  template <int n>
  PELKAM_SIMD_INLINE __m128i Insert8(__m128i a, __m128i b) {
    static_assert(n >= 1 && n < 8, "a count NEON takes");
    const __m128i shifted = And(_mm_slli_epi16(b, n), Splat8(static_cast<uint8_t>(0xFF << n)));
    return Or(And(a, Splat8(static_cast<uint8_t>((1u << n) - 1))), shifted);
  }
  template <int n>
  PELKAM_SIMD_INLINE __m128i ShiftLeft32(__m128i v) {
    static_assert(n >= 1 && n < 32, "a count NEON takes");
    return _mm_slli_epi32(v, n);
  }
  template <int n>
  PELKAM_SIMD_INLINE __m128i Behind(__m128i before, __m128i v) {
    static_assert(n >= 1 && n < 16, "a count NEON takes");
    return _mm_alignr_epi8(v, before, 16 - n);
  }
  template <int n>
  PELKAM_SIMD_INLINE __m128i ShiftRight16(__m128i v) {
    static_assert(n >= 1 && n < 16, "a count NEON takes");
    return _mm_srli_epi16(v, n);
  }
  template <int n>
  PELKAM_SIMD_INLINE __m128i ShiftRight32(__m128i v) {
    static_assert(n >= 1 && n < 32, "a count NEON takes");
    return _mm_srli_epi32(v, n);
  }
  template <int n>
  PELKAM_SIMD_INLINE __m128i ShiftDown16(__m128i v) {
    static_assert(n >= 1 && n < 8, "a count NEON takes");
    return _mm_srli_si128(v, 2 * n);
  }
  template <int n>
  PELKAM_SIMD_INLINE __m128i Insert16(__m128i a, __m128i b) {
    static_assert(n >= 1 && n < 16, "a count NEON takes");
    return Or(And(a, Splat16((1u << n) - 1)), _mm_slli_epi16(b, n));
  }
  // No mask: lanes of a are below 1 << n.
  template <int n>
  PELKAM_SIMD_INLINE __m128i OrShifted16(__m128i a, __m128i b) {
    static_assert(n >= 1 && n < 16, "a count NEON takes");
    return Or(a, _mm_slli_epi16(b, n));
  }
  template <int n>
  PELKAM_SIMD_INLINE __m128i Insert32(__m128i a, __m128i b) {
    static_assert(n >= 1 && n < 32, "a count NEON takes");
    return Or(And(a, Splat32((1u << n) - 1)), _mm_slli_epi32(b, n));
  }
  // One shuffle rather than two shifts and an OR.
  PELKAM_SIMD_INLINE __m128i SwapUnitBytes(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  }

  // Unsigned 16-bit compares through the unsigned minimum: v <= limit
  // exactly when min(v, limit) == v.
  PELKAM_SSE_BINARY(Equal16, _mm_cmpeq_epi16)
  PELKAM_SSE_BINARY(Equal8, _mm_cmpeq_epi8)
  PELKAM_SSE_BINARY(Equal32, _mm_cmpeq_epi32)
  PELKAM_SIMD_INLINE __m128i AtLeast8(__m128i v, uint8_t limit) {
    return _mm_cmpeq_epi8(_mm_max_epu8(v, Splat8(limit)), v);
  }
  PELKAM_SIMD_INLINE __m128i Below8(__m128i v, uint8_t limit) {
    return _mm_cmpeq_epi8(_mm_min_epu8(v, Splat8(static_cast<uint8_t>(limit - 1))), v);
  }
  PELKAM_SIMD_INLINE __m128i AtLeastSigned8(__m128i v, int8_t limit) {
    return _mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(limit - 1)));
  }
  // No block algorithm compares this way now; kept as the mirror the
  // mutation run puts in place of Below16.
  PELKAM_SIMD_INLINE __m128i AtLeast16(__m128i v, uint16_t limit) {
    return _mm_cmpeq_epi16(_mm_max_epu16(v, Splat16(limit)), v);
  }
  PELKAM_SIMD_INLINE __m128i Below32(__m128i v, uint32_t limit) {
    return _mm_cmpeq_epi32(_mm_min_epu32(v, Splat32(limit - 1)), v);
  }
  // Signed compares are exact for counts up to 16.
  PELKAM_SIMD_INLINE __m128i FirstBytes(unsigned n) {
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)), lanes);
  }
  PELKAM_SIMD_INLINE __m128i AtMost16(__m128i v, uint16_t limit) {
    return _mm_cmpeq_epi16(_mm_min_epu16(v, Splat16(limit)), v);
  }
  PELKAM_SIMD_INLINE __m128i Below16(__m128i v, uint16_t limit) {
    return AtMost16(v, static_cast<uint16_t>(limit - 1));
  }

  // Wrapping arithmetic.
  PELKAM_SSE_BINARY(Add8, _mm_add_epi8)
  PELKAM_SSE_BINARY(Sub8, _mm_sub_epi8)
  PELKAM_SSE_BINARY(Min16, _mm_min_epu16)
  PELKAM_SSE_BINARY(Sub32, _mm_sub_epi32)
  PELKAM_SSE_BINARY(Add16, _mm_add_epi16)
  PELKAM_SSE_BINARY(Sub16, _mm_sub_epi16)
  PELKAM_SSE_BINARY(Mul16, _mm_mullo_epi16)
  PELKAM_SSE_BINARY(Add32, _mm_add_epi32)

  PELKAM_SIMD_INLINE bool Any(__m128i v) { return !_mm_testz_si128(v, v); }
  // One test of the AND, which it does not form.
  PELKAM_SIMD_INLINE bool AnyOf(__m128i v, __m128i bits) { return !_mm_testz_si128(v, bits); }
  // Compare results: every byte is 0 or 0xFF, so the byte mask says it all.
  PELKAM_SIMD_INLINE bool All(__m128i mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
  PELKAM_SIMD_INLINE unsigned Bits8(__m128i mask) {
    return static_cast<unsigned>(_mm_movemask_epi8(mask));
  }
  PELKAM_SIMD_INLINE uint32_t Bits8(__m128i a, __m128i b) { return Bits8(a) | Bits8(b) << 16; }
  PELKAM_SIMD_INLINE bool AnyUpTo(__m128i mask, unsigned last) {
    return (Bits8(mask) & ((2u << last) - 1)) != 0;
  }

  // From 0x80 up, a lane from `limit` up keeps its top bit when
  // `limit - 0x80` is taken away, saturating, and a lane below loses it: the
  // byte mask answers, and the branch fuses with its test. A bit test
  // (PTEST), one instruction fewer for 0x80, fuses with no branch, and every
  // mispredicted branch on it waited longer: UTF-8 to UTF-16 of mixed text
  // the predictors had not learnt ran 2-5 % slower. (For units the bit test
  // stays: AllBelow16 by the byte mask made UTF-16 to UTF-8 slower.) Below
  // 0x80, a lane from `limit` up leaves something when `limit - 1` is taken
  // away.
  PELKAM_SIMD_INLINE bool AllBelow8(__m128i v, unsigned limit) {
    if (limit > 0xFF) return true;
    if (limit >= 0x80) {
      const __m128i top =
          limit == 0x80 ? v : _mm_subs_epu8(v, Splat8(static_cast<uint8_t>(limit - 0x80)));
      return _mm_movemask_epi8(top) == 0;
    }
    const __m128i over = _mm_subs_epu8(v, Splat8(static_cast<uint8_t>(limit - 1)));
    return _mm_testz_si128(over, over);
  }
  PELKAM_SIMD_INLINE bool MaxIn8(__m128i v, unsigned low, unsigned high) {
    return !AllBelow8(v, low) && AllBelow8(v, high);
  }
  PELKAM_SIMD_INLINE bool AllBelow16(__m128i v, unsigned limit) {
    if (limit > 0xFFFF) return true;
    if (__builtin_constant_p(limit) && (limit & (limit - 1)) == 0) {
      return _mm_testz_si128(v, Splat16(static_cast<uint16_t>(-limit)));
    }
    const __m128i over = _mm_subs_epu16(v, Splat16(static_cast<uint16_t>(limit - 1)));
    return _mm_testz_si128(over, over);
  }
  // A lane below `limit` leaves something when it is taken from `limit`,
  // saturating.
  PELKAM_SIMD_INLINE bool AllAtLeast16(__m128i v, uint16_t limit) {
    const __m128i under = _mm_subs_epu16(Splat16(limit), v);
    return _mm_testz_si128(under, under);
  }
  PELKAM_SIMD_INLINE unsigned LaneBits16(__m128i mask) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(mask, mask))) & 0xFF;
  }
  // Packing the two masks side by side gives all sixteen bits at once.
  PELKAM_SIMD_INLINE unsigned LaneBits16(__m128i a, __m128i b) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
  }
  // The weighted count from a table of the lane masks, not from a sum over
  // lane weights, which SSE has no instruction for: one load, where a count
  // of the set lanes and the arithmetic on it took four instructions more
  // in a block's critical path. The mask bits come from the movemask, not
  // from the table, so that a block's shuffle row waits for one load only.
  // Flags in lanes of `mask` do not count: one test of the flags without
  // the mask.
  template <unsigned kSet, unsigned kClear>
  PELKAM_SIMD_INLINE unsigned BitsAndWeights16(__m128i mask, __m128i flags) {
    const unsigned bits = LaneBits16(mask);
    const unsigned weight = kSseLaneWeights<kSet, kClear>.weight[bits];
    // The table's range, which the compiler cannot see: without it, a test
    // of the flag bit above it stays in the code as a second branch.
    constexpr unsigned kMaxWeight = kSet > kClear ? kSet : kClear;
    if (weight > 8 * kMaxWeight) __builtin_unreachable();
    return (bits | weight << 8) | (_mm_testc_si128(mask, flags) ? 0 : 0x2000);
  }
  // With every lane below 0x100, the byte sums of each 64-bit half are the
  // lane sums.
  PELKAM_SIMD_INLINE void HalfSums16(__m128i v, unsigned& low, unsigned& high) {
    const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
    low = static_cast<unsigned>(_mm_extract_epi16(sums, 0));
    high = static_cast<unsigned>(_mm_extract_epi16(sums, 4));
  }

  // Saturating packs: exact for lanes below 0x100.
  PELKAM_SSE_BINARY(Narrow16, _mm_packus_epi16)
  template <int n>
  PELKAM_SIMD_INLINE __m128i NarrowShiftRight16(__m128i a, __m128i b) {
    static_assert(n >= 1 && n <= 8, "a count NEON takes");
    return _mm_packus_epi16(_mm_srli_epi16(a, n), _mm_srli_epi16(b, n));
  }
  PELKAM_SIMD_INLINE __m128i NarrowHigh16(__m128i a, __m128i b) {
    return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
  }
  PELKAM_SIMD_INLINE Planes ThreePlanes(__m128i a, __m128i b, __m128i c) {
    return {_mm_packus_epi16(a, b), _mm_packus_epi16(c, c)};
  }
  PELKAM_SIMD_INLINE Planes TwoPlanes(__m128i a, __m128i b) { return {a, b}; }
  PELKAM_SSE_BINARY(InterleaveLow8, _mm_unpacklo_epi8)
  PELKAM_SSE_BINARY(InterleaveHigh8, _mm_unpackhi_epi8)
  PELKAM_SIMD_INLINE void StoreInterleaved(uint8_t* p, __m128i a, __m128i b) {
    Store(p, _mm_unpacklo_epi8(a, b));
    Store(p + 16, _mm_unpackhi_epi8(a, b));
  }
  template <bool kHigh>
  PELKAM_SIMD_INLINE void StoreWidened(uint8_t* p, __m128i v) {
    if constexpr (kHigh) {
      StoreInterleaved(p, Zero(), v);
    } else {
      StoreInterleaved(p, v, Zero());
    }
  }
  // a and b interleaved in pairs, then each 16-byte window of the output
  // picks its pairs and its bytes of c: the middle window's pairs straddle
  // the two halves, and one byte alignment brings them into one register.
  PELKAM_SIMD_INLINE void StoreInterleaved(uint8_t* p, __m128i a, __m128i b, __m128i c) {
    const __m128i low = _mm_unpacklo_epi8(a, b);            // a0 b0 .. a7 b7
    const __m128i high = _mm_unpackhi_epi8(a, b);           // a8 b8 .. a15 b15
    const __m128i middle = _mm_alignr_epi8(high, low, 11);  // b5 a6 b6 .. a13
    constexpr char z = -1;                                  // picks zero
    Store(p,
          Or(_mm_shuffle_epi8(low, _mm_setr_epi8(0, 1, z, 2, 3, z, 4, 5, z, 6, 7, z, 8, 9, z, 10)),
             _mm_shuffle_epi8(c, _mm_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z))));
    Store(
        p + 16,
        Or(_mm_shuffle_epi8(middle, _mm_setr_epi8(0, z, 1, 2, z, 3, 4, z, 5, 6, z, 7, 8, z, 9, 10)),
           _mm_shuffle_epi8(c, _mm_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z))));
    Store(p + 32, Or(_mm_shuffle_epi8(
                         high, _mm_setr_epi8(z, 6, 7, z, 8, 9, z, 10, 11, z, 12, 13, z, 14, 15, z)),
                     _mm_shuffle_epi8(
                         c, _mm_setr_epi8(10, z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15))));
  }

  PELKAM_SSE_BINARY(Lookup16, _mm_shuffle_epi8)
  // Lookup32's tables hold each index i as i + 0x70: 0x70..0x7F for `low`,
  // 0x80..0x8F for `high`. The byte shuffle reads an index's low nibble and
  // picks zero where its top bit is set, so the stored index picks from
  // `low` as it is and, with its top bit flipped, from `high`: one
  // instruction on the index where taking it as it is took two.
  static constexpr uint8_t kLookup32Bias = 0x70;
  PELKAM_SIMD_INLINE __m128i Lookup32(Planes table, __m128i index) {
    const __m128i fromLow = _mm_shuffle_epi8(table.low, index);
    const __m128i fromHigh = _mm_shuffle_epi8(table.high, _mm_xor_si128(index, Splat8(0x80)));
    return _mm_or_si128(fromLow, fromHigh);
  }

#undef PELKAM_SSE_BINARY
#undef PELKAM_SIMD_INLINE
};

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_SSE_H
