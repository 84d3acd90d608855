// UTF-8 -> UTF-16 blocks with SSE up to SSE4.2: the x86_64 twin of the NEON
// path, the same algorithm on the same 128-bit width, so that the host build
// measures and tests what the target runs.
#ifndef PELKAM_CORE_SIMD_UTF8_TO_UTF16_SSE_H
#define PELKAM_CORE_SIMD_UTF8_TO_UTF16_SSE_H

#include <nmmintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "../byte_order.h"
#include "../cursors.h"
#include "utf8_to_utf16_tables.h"

namespace pelkam::charset::simd {
namespace sse_utf8 {

// Everything here but the block loops is forced inline: a block's vectors
// must stay in registers across these helpers.

[[gnu::always_inline]] inline __m128i Splat(uint8_t byte) {
  return _mm_set1_epi8(static_cast<char>(byte));
}
[[gnu::always_inline]] inline __m128i Splat32(uint32_t word) {
  return _mm_set1_epi32(static_cast<int>(word));
}
[[gnu::always_inline]] inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
[[gnu::always_inline]] inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
[[gnu::always_inline]] inline unsigned Bits(__m128i mask) {
  return static_cast<unsigned>(_mm_movemask_epi8(mask));
}

// 10xxxxxx, as signed bytes -128..-65.
[[gnu::always_inline]] inline __m128i Continuations(__m128i v) {
  return _mm_cmplt_epi8(v, Splat(0xC0));
}

template <ByteOrder kOrder>
[[gnu::always_inline]] inline void StoreAscii(uint8_t* dst, __m128i v) {
  const __m128i zero = _mm_setzero_si128();
  const bool little = kOrder == ByteOrder::LittleEndian;
  Store(dst, little ? _mm_unpacklo_epi8(v, zero) : _mm_unpacklo_epi8(zero, v));
  Store(dst + 16, little ? _mm_unpackhi_epi8(v, zero) : _mm_unpackhi_epi8(zero, v));
}

// Sixteen input bytes decoded as if a character ended at each of them: for
// one ending there, `low` and `high` are the bytes of its unit. `cont`
// marks the continuation bytes, `faults` the bytes that make the character
// before or at them ill-formed, `highSurrogates` the third bytes of 4-byte
// characters, where the first unit of their pair stands (the second stands
// at the fourth byte, where they end).
struct Decoded {
  __m128i low;
  __m128i high;
  __m128i cont;
  __m128i faults;
  __m128i highSurrogates;
};

// Decodes v, given the 16 bytes before it (zeros, that is ASCII, at a
// character boundary) and which of those are continuations. v holds no
// lead of more than kLongest bytes (no byte from E0 on for 2, from F0 on
// for 3).
//   110aaaaa 10bbbbbb          -> 00000aaa aabbbbbb, at the second byte
//   1110cccc 10aaaaaa 10bbbbbb -> ccccaaaa aabbbbbb, at the third byte
//   11110uuu 10uuzzzz 10yyyyxx 10xxxxxx, with wwww = uuuuu - 1
//     -> 110110ww wwzzzzyy at the third byte, 110111yy xxxxxxxx at the fourth
template <int kLongest>
[[gnu::always_inline]] inline Decoded Decode(__m128i v, __m128i before, __m128i contBefore) {
  Decoded d;
  d.cont = Continuations(v);
  const __m128i zero = _mm_setzero_si128();
  const __m128i prev1 = _mm_alignr_epi8(v, before, 15);
  // A continuation is due exactly after a lead (or two after a 3-byte
  // lead); either way round is a fault. Faults of values are flagged at the
  // byte after the lead: C0 and C1 (overlong), and for 3-byte leads E0
  // below A0 (overlong) and ED from A0 on (a surrogate; signed, A0 is -96).
  __m128i due = _mm_subs_epu8(prev1, Splat(0xBF));
  __m128i faults = _mm_cmpeq_epi8(_mm_and_si128(prev1, Splat(0xFE)), Splat(0xC0));
  d.low = _mm_blendv_epi8(v,
                          _mm_or_si128(_mm_and_si128(v, Splat(0x3F)),
                                       _mm_and_si128(_mm_slli_epi16(prev1, 6), Splat(0xC0))),
                          d.cont);
  const __m128i prev2 = _mm_alignr_epi8(v, before, 14);
  if constexpr (kLongest >= 3) {
    due = _mm_or_si128(due, _mm_subs_epu8(prev2, Splat(0xDF)));
    const __m128i overlong3 =
        _mm_and_si128(_mm_cmpeq_epi8(prev1, Splat(0xE0)), _mm_cmplt_epi8(v, Splat(0xA0)));
    const __m128i surrogate =
        _mm_and_si128(_mm_cmpeq_epi8(prev1, Splat(0xED)), _mm_cmpgt_epi8(v, Splat(0x9F)));
    faults = _mm_or_si128(faults, _mm_or_si128(overlong3, surrogate));
    // The lead's cccc count only where the byte before is a continuation.
    const __m128i prevCont = _mm_alignr_epi8(d.cont, contBefore, 15);
    d.high = _mm_and_si128(
        d.cont, _mm_or_si128(
                    _mm_and_si128(_mm_srli_epi16(prev1, 2), Splat(0x0F)),
                    _mm_and_si128(prevCont, _mm_and_si128(_mm_slli_epi16(prev2, 4), Splat(0xF0)))));
  } else {
    d.high = _mm_and_si128(d.cont, _mm_and_si128(_mm_srli_epi16(prev1, 2), Splat(0x07)));
  }
  if constexpr (kLongest == 4) {
    const auto atLeast = [](__m128i x, uint8_t byte) {
      return _mm_cmpeq_epi8(_mm_max_epu8(x, Splat(byte)), x);
    };
    const __m128i prev3 = _mm_alignr_epi8(v, before, 13);
    due = _mm_or_si128(due, _mm_subs_epu8(prev3, Splat(0xEF)));
    // F0 below 90 is overlong, F4 from 90 on and every lead from F5 on
    // beyond U+10FFFF (or no lead at all). Signed, 90 is -112.
    const __m128i overlong4 =
        _mm_and_si128(_mm_cmpeq_epi8(prev1, Splat(0xF0)), _mm_cmplt_epi8(v, Splat(0x90)));
    const __m128i tooLarge = _mm_or_si128(
        _mm_and_si128(_mm_cmpeq_epi8(prev1, Splat(0xF4)), _mm_cmpgt_epi8(v, Splat(0x8F))),
        atLeast(prev1, 0xF5));
    faults = _mm_or_si128(faults, _mm_or_si128(overlong4, tooLarge));
    const __m128i third = atLeast(prev2, 0xF0);
    const __m128i fourth = atLeast(prev3, 0xF0);
    const __m128i plane = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(prev2, 2), Splat(0x1C)),
                                       _mm_and_si128(_mm_srli_epi16(prev1, 4), Splat(0x03)));
    const __m128i w = _mm_sub_epi8(plane, Splat(1));
    const __m128i highOfHigh =
        _mm_or_si128(_mm_and_si128(_mm_srli_epi16(w, 2), Splat(0x03)), Splat(0xD8));
    const __m128i lowOfHigh =
        _mm_or_si128(_mm_and_si128(_mm_slli_epi16(w, 6), Splat(0xC0)),
                     _mm_or_si128(_mm_and_si128(_mm_slli_epi16(prev1, 2), Splat(0x3C)),
                                  _mm_and_si128(_mm_srli_epi16(v, 4), Splat(0x03))));
    const __m128i highOfLow =
        _mm_or_si128(_mm_and_si128(_mm_srli_epi16(prev1, 2), Splat(0x03)), Splat(0xDC));
    d.low = _mm_blendv_epi8(d.low, lowOfHigh, third);
    d.high = _mm_blendv_epi8(_mm_blendv_epi8(d.high, highOfLow, fourth), highOfHigh, third);
    d.highSurrogates = third;
  } else {
    d.highSurrogates = zero;
  }
  const __m128i notDue = _mm_cmpeq_epi8(due, zero);
  d.faults = _mm_or_si128(faults, _mm_cmpeq_epi8(notDue, d.cont));
  return d;
}

template <int kLongest>
[[gnu::always_inline]] inline Decoded DecodeFirst(__m128i v) {
  return Decode<kLongest>(v, _mm_setzero_si128(), _mm_setzero_si128());
}

// The units of lanes 0..7 (or 8..15) of a decoded block, in byte order.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline __m128i Units(const Decoded& d, bool upper) {
  const bool little = kOrder == ByteOrder::LittleEndian;
  const __m128i first = little ? d.low : d.high;
  const __m128i second = little ? d.high : d.low;
  return upper ? _mm_unpackhi_epi8(first, second) : _mm_unpacklo_epi8(first, second);
}

[[gnu::always_inline]] inline __m128i Gather(__m128i units, unsigned ends) {
  return _mm_shuffle_epi8(units, Load(kUtf16GatherShuffles.lanes[ends]));
}

// The last store of a block reaches past its last unit: what it covers
// there is written back as it was, so bytes behind the output stay
// untouched even when a later character stops the call. `before` must be
// read ahead of the block's other stores, whose tails this one overwrites.
[[gnu::always_inline]] inline void StoreLast(uint8_t* dst, __m128i packed, __m128i before,
                                             unsigned bytes) {
  const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i ours = _mm_cmpgt_epi8(Splat(static_cast<uint8_t>(bytes)), lanes);
  Store(dst, _mm_blendv_epi8(before, packed, ours));
}

// Writes the characters of a decoded 16-byte block that end before its
// last character start, when no fault lies at or before that start; returns
// the input bytes taken (0: the block is left to the character-at-a-time
// path). The character at the last start is never taken: its end may lie
// beyond the block.
template <ByteOrder kOrder, bool kPairs>
[[gnu::always_inline]] inline size_t WriteBlock(uint8_t*& dst, const Decoded& d) {
  const unsigned starts = ~Bits(d.cont) & 0xFFFF;
  if ((starts >> 1) == 0) return 0;
  const unsigned last = 31 - static_cast<unsigned>(__builtin_clz(starts));
  if ((Bits(d.faults) & ((2u << last) - 1)) != 0) return 0;
  unsigned ends = starts >> 1;
  if constexpr (kPairs) ends |= Bits(d.highSurrogates);
  ends &= (1u << last) - 1;

  const unsigned ends0 = ends & 0xFF;
  const unsigned ends1 = ends >> 8;
  const unsigned at1 = kUtf16GatherBytes.count[ends0];
  const __m128i before = Load(dst + at1);
  Store(dst, Gather(Units<kOrder>(d, false), ends0));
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
  const uint32_t starts = ~(Bits(d0.cont) | Bits(d1.cont) << 16);
  if ((starts >> 1) == 0) return 0;
  const unsigned last = 31 - static_cast<unsigned>(__builtin_clz(starts));
  const uint64_t faults = Bits(d0.faults) | Bits(d1.faults) << 16;
  if ((faults & ((uint64_t{2} << last) - 1)) != 0) return 0;
  uint32_t ends = starts >> 1;
  if constexpr (kPairs) ends |= Bits(d0.highSurrogates) | Bits(d1.highSurrogates) << 16;
  ends &= (1u << last) - 1;

  const unsigned ends0 = ends & 0xFF;
  const unsigned ends1 = ends >> 8 & 0xFF;
  const unsigned ends2 = ends >> 16 & 0xFF;
  const unsigned ends3 = ends >> 24;
  const unsigned at1 = kUtf16GatherBytes.count[ends0];
  const unsigned at2 = at1 + kUtf16GatherBytes.count[ends1];
  const unsigned at3 = at2 + kUtf16GatherBytes.count[ends2];
  const __m128i before = Load(dst + at3);
  Store(dst, Gather(Units<kOrder>(d0, false), ends0));
  Store(dst + at1, Gather(Units<kOrder>(d0, true), ends1));
  Store(dst + at2, Gather(Units<kOrder>(d1, false), ends2));
  StoreLast(dst + at3, Gather(Units<kOrder>(d1, true), ends3), before,
            kUtf16GatherBytes.count[ends3]);
  dst += at3 + kUtf16GatherBytes.count[ends3];
  return last;
}

// Characters of up to kLongest bytes, in one block or in two.
template <ByteOrder kOrder, int kLongest>
[[gnu::always_inline]] inline size_t ConvertBlock(uint8_t*& dst, __m128i v) {
  return WriteBlock<kOrder, kLongest == 4>(dst, DecodeFirst<kLongest>(v));
}

template <ByteOrder kOrder, int kLongest>
[[gnu::always_inline]] inline size_t ConvertDoubleBlock(uint8_t*& dst, __m128i v0, __m128i v1) {
  const Decoded d0 = DecodeFirst<kLongest>(v0);
  return WriteDoubleBlock<kOrder, kLongest == 4>(dst, d0, Decode<kLongest>(v1, v0, d0.cont));
}

// Five 3-byte characters in a row, the common case of CJK, Indic and Thai
// text: a fixed gather, no table, and exactly ten bytes stored.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline size_t ConvertThreeByteRun(uint8_t*& dst, __m128i v) {
  const __m128i shapeMask = _mm_setr_epi8(-16, -64, -64, -16, -64, -64, -16, -64, -64, -16, -64,
                                          -64, -16, -64, -64, 0);  // F0 C0 C0 ... 00
  const __m128i shape = _mm_setr_epi8(-32, -128, -128, -32, -128, -128, -32, -128, -128, -32, -128,
                                      -128, -32, -128, -128, 0);  // E0 80 80 ... 00
  const __m128i shaped = _mm_cmpeq_epi8(_mm_and_si128(v, shapeMask), shape);
  if (Bits(shaped) != 0xFFFF) return 0;  // most blocks of spaced text leave here
  // Lane k of each: byte 0, 1 or 2 of character k, zero-extended; lanes 5..7
  // repeat character 0 so that they pass whenever it does.
  const __m128i b0 =
      _mm_shuffle_epi8(v, _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 0, -1, 0, -1, 0, -1));
  const __m128i b1 =
      _mm_shuffle_epi8(v, _mm_setr_epi8(1, -1, 4, -1, 7, -1, 10, -1, 13, -1, 1, -1, 1, -1, 1, -1));
  const __m128i b2 =
      _mm_shuffle_epi8(v, _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, 2, -1, 2, -1, 2, -1));
  const __m128i units =
      _mm_or_si128(_mm_slli_epi16(b0, 12),
                   _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b1, _mm_set1_epi16(0x3F)), 6),
                                _mm_and_si128(b2, _mm_set1_epi16(0x3F))));
  // Below U+0800 is overlong; D800..DFFF, which XOR D800 maps below 0800 too,
  // a surrogate.
  const __m128i least =
      _mm_min_epu16(units, _mm_xor_si128(units, _mm_set1_epi16(static_cast<short>(0xD800))));
  const __m128i outOfRange = _mm_cmpeq_epi16(_mm_min_epu16(least, _mm_set1_epi16(0x7FF)), least);
  if (Bits(outOfRange) != 0) return 0;

  __m128i bytes = units;
  if constexpr (kOrder == ByteOrder::BigEndian) {
    bytes = _mm_shuffle_epi8(bytes,
                             _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), bytes);
  const auto last = static_cast<uint16_t>(_mm_extract_epi16(bytes, 4));
  __builtin_memcpy(dst + 8, &last, 2);
  dst += 10;
  return 15;
}

// Exactly four 4-byte characters: 11110ddd 10cccccc 10bbbbbb 10aaaaaa in
// each 32-bit lane becomes a surrogate pair in the same lane.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline size_t ConvertFourByteBlock(uint8_t*& dst, __m128i v) {
  const __m128i shaped =
      _mm_cmpeq_epi32(_mm_and_si128(v, Splat32(0xC0C0C0F8)), Splat32(0x808080F0));
  const __m128i cp =
      _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, Splat32(0x07)), 18),
                                _mm_slli_epi32(_mm_and_si128(v, Splat32(0x3F00)), 4)),
                   _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 10), Splat32(0xFC0)),
                                _mm_and_si128(_mm_srli_epi32(v, 24), Splat32(0x3F))));
  const __m128i inRange =
      _mm_and_si128(_mm_cmpgt_epi32(cp, Splat32(0xFFFF)), _mm_cmplt_epi32(cp, Splat32(0x110000)));
  if (Bits(_mm_and_si128(shaped, inRange)) != 0xFFFF) return 0;

  // high = D800 + (cp - 10000) >> 10 = (cp >> 10) + D7C0
  const __m128i high = _mm_add_epi32(_mm_srli_epi32(cp, 10), Splat32(0xD7C0));
  const __m128i low = _mm_or_si128(_mm_and_si128(cp, Splat32(0x3FF)), Splat32(0xDC00));
  __m128i pairs = _mm_or_si128(high, _mm_slli_epi32(low, 16));
  if constexpr (kOrder == ByteOrder::BigEndian) {
    pairs = _mm_shuffle_epi8(pairs,
                             _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  }
  Store(dst, pairs);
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

[[gnu::always_inline]] inline bool AtLeast(__m128i x, uint8_t byte) {
  return Bits(_mm_cmpeq_epi8(_mm_max_epu8(x, Splat(byte)), x)) != 0;
}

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
  // Whether a block holds a lead of a longer character than this kind's.
  const auto hasLonger = [](__m128i x) {
    if constexpr (kLongest == 4) return false;
    return AtLeast(x, kLongest == 2 ? 0xE0 : 0xF0);
  };
  const uint8_t* src = at.src;
  uint8_t* dst = at.dst;
  ptrdiff_t budget = at.budget;
  bool taken = true;
  while (budget >= 0) {
    const __m128i v = Load(src);
    const bool ofThisKind = kLongest == 2 ? Bits(v) != 0 : AtLeast(v, kLongest == 3 ? 0xE0 : 0xF0);
    if (!ofThisKind || hasLonger(v)) break;
    size_t read = 0;
    if constexpr (kLongest == 3) read = ConvertThreeByteRun<kOrder>(dst, v);
    if constexpr (kLongest == 4) read = ConvertFourByteBlock<kOrder>(dst, v);
    if (read == 0 && budget >= 16) {
      const __m128i next = Load(src + 16);
      if (!hasLonger(next)) read = ConvertDoubleBlock<kOrder, kLongest>(dst, v, next);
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

}  // namespace sse_utf8

// Converts whole, well-formed 16-byte blocks while they fit and returns at
// the first block it does not take, the cursors standing at a character
// boundary with everything before them converted.
template <ByteOrder kOrder>
inline void ConvertUtf8ToUtf16Blocks(Cursors& c) {
  using namespace sse_utf8;
  const uint8_t* src = c.src;
  uint8_t* dst = c.dst;
  ptrdiff_t budget = Utf8BlockBudget(c.left, c.room);
  while (budget >= 0) {
    const __m128i v = Load(src);
    if (Bits(v) == 0) {
      StoreAscii<kOrder>(dst, v);
      src += 16;
      dst += 32;
      budget -= 16;
      // ASCII tends to come in long runs: 64 bytes per check.
      while (budget >= 48) {
        const __m128i a = Load(src);
        const __m128i b = Load(src + 16);
        const __m128i d = Load(src + 32);
        const __m128i e = Load(src + 48);
        if (Bits(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(d, e))) != 0) break;
        StoreAscii<kOrder>(dst, a);
        StoreAscii<kOrder>(dst + 32, b);
        StoreAscii<kOrder>(dst + 64, d);
        StoreAscii<kOrder>(dst + 96, e);
        src += 64;
        dst += 128;
        budget -= 64;
      }
      continue;
    }
    // A lone block of accents before ASCII, or of typographic quotes and
    // dashes before shorter characters, as in Latin text: entering a loop
    // of its own would cost more than the block itself.
    if (!AtLeast(v, 0xF0) && budget >= 16) {
      const bool threeByte = AtLeast(v, 0xE0);
      const __m128i next = Load(src + 16);
      if (threeByte ? !AtLeast(next, 0xE0) : Bits(next) == 0) {
        const size_t read =
            threeByte ? ConvertBlock<kOrder, 3>(dst, v) : ConvertBlock<kOrder, 2>(dst, v);
        if (read == 0) break;
        src += read;
        budget -= static_cast<ptrdiff_t>(read);
        continue;
      }
    }
    // Only this copy has its address taken, so the loop above keeps its
    // cursors in registers.
    BlockCursor at{src, dst, budget};
    const bool taken = !AtLeast(v, 0xE0)   ? ConvertBlocksUpTo<kOrder, 2>(at)
                       : !AtLeast(v, 0xF0) ? ConvertBlocksUpTo<kOrder, 3>(at)
                                           : ConvertBlocksUpTo<kOrder, 4>(at);
    src = at.src;
    dst = at.dst;
    budget = at.budget;
    if (!taken) break;
  }
  c.Advance(static_cast<size_t>(src - c.src), static_cast<size_t>(dst - c.dst));
}

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_UTF8_TO_UTF16_SSE_H
