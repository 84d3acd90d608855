// UTF-16 -> UTF-8 in blocks of eight units with SSE up to SSE4.2 (x86_64):
// the same blocks, tables and stops as the NEON version, so the host
// measures and tests the target's algorithm. Part of utf16_to_utf8.h, which
// includes it after the character-at-a-time routines.
#ifndef PELKAM_CORE_SIMD_UTF16_TO_UTF8_SSE_H
#define PELKAM_CORE_SIMD_UTF16_TO_UTF8_SSE_H

#include <nmmintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "byte_order.h"
#include "cursors.h"
#include "simd/utf16_to_utf8_tables.h"
#include "unicode.h"

namespace pelkam::charset::simd {

inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Splat16(unsigned value) { return _mm_set1_epi16(static_cast<short>(value)); }

// Eight units in the machine's order.
template <ByteOrder kOrder>
inline __m128i LoadUnits(const uint8_t* p) {
  const __m128i bytes = Load16(p);
  if constexpr (kOrder == ByteOrder::BigEndian) {
    return _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
  }
  return bytes;
}

// Bit i set where 16-bit lane i of a compare result is set.
inline unsigned LaneMask(__m128i lanes) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lanes, lanes))) & 0xFF;
}

// Converts a block of raw units if it is all ASCII.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline bool TakeAsciiBlock(RunEnd& at, size_t& blocks, __m128i raw) {
  constexpr bool kLittle = kOrder == ByteOrder::LittleEndian;
  if (!_mm_testz_si128(raw, Splat16(kLittle ? 0xFF80 : 0x80FF))) return false;
  if constexpr (!kLittle) raw = _mm_srli_epi16(raw, 8);
  Store8(at.dst, _mm_packus_epi16(raw, raw));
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
  const __m128i nonAscii = Splat16(kLittle ? 0xFF80 : 0x80FF);
  while (blocks >= 4) {
    __m128i r0 = Load16(at.src);
    __m128i r1 = Load16(at.src + 16);
    __m128i r2 = Load16(at.src + 32);
    __m128i r3 = Load16(at.src + 48);
    const __m128i any = _mm_or_si128(_mm_or_si128(r0, r1), _mm_or_si128(r2, r3));
    if (!_mm_testz_si128(any, nonAscii)) {
      // The last block is the non-ASCII one if the first three are not.
      if (TakeAsciiBlock<kOrder>(at, blocks, r0) && TakeAsciiBlock<kOrder>(at, blocks, r1)) {
        TakeAsciiBlock<kOrder>(at, blocks, r2);
      }
      return;
    }
    if constexpr (!kLittle) {
      r0 = _mm_srli_epi16(r0, 8);
      r1 = _mm_srli_epi16(r1, 8);
      r2 = _mm_srli_epi16(r2, 8);
      r3 = _mm_srli_epi16(r3, 8);
    }
    Store16(at.dst, _mm_packus_epi16(r0, r1));
    Store16(at.dst + 16, _mm_packus_epi16(r2, r3));
    at.src += 4 * kBlockBytes;
    at.dst += 4 * kBlockUnits;
    blocks -= 4;
  }
}

// Writes a block of units below 0x800, some of them not ASCII, and returns
// its length.
[[gnu::always_inline]] inline unsigned WriteTwoByteBlock(uint8_t* dst, __m128i units) {
  // Signed compares are exact here: every unit is below 0x800.
  const __m128i ascii = _mm_cmplt_epi16(units, Splat16(0x80));
  const unsigned mask = LaneMask(ascii);
  const unsigned length = kTwoByte.length[mask];
  // 110xxxxx 10xxxxxx as a lane: lead in the low byte, trail in the high.
  __m128i pair = _mm_or_si128(_mm_srli_epi16(units, 6), _mm_slli_epi16(units, 8));
  pair = _mm_or_si128(_mm_and_si128(pair, Splat16(0x3F1F)), Splat16(0x80C0));
  pair = _mm_blendv_epi8(pair, units, ascii);
  const __m128i out = _mm_shuffle_epi8(pair, Load16(kTwoByte.shuffle[mask]));
  Store8(dst, out);
  Store8(dst + length - 8, _mm_unpackhi_epi64(out, out));
  return length;
}

// A 32-byte table lookup: index bytes 0..15 pick from `low`, 16..31 from
// `high`. Saturating 0..15 up to 0x70..0x7F keeps their low nibble, and
// 16..31 become 0x80 and up, which pick zero; subtracting 16 does the
// reverse for `high`.
inline __m128i Lookup32(__m128i low, __m128i high, __m128i index) {
  const __m128i fromLow = _mm_shuffle_epi8(low, _mm_adds_epu8(index, _mm_set1_epi8(0x70)));
  const __m128i fromHigh = _mm_shuffle_epi8(high, _mm_sub_epi8(index, _mm_set1_epi8(16)));
  return _mm_or_si128(fromLow, fromHigh);
}

// Writes a block of units that are ASCII or at least 0x800, none a
// surrogate, and returns its length.
[[gnu::always_inline]] inline unsigned WriteThreeByteBlock(uint8_t* dst, __m128i units,
                                                           __m128i ascii) {
  const unsigned mask = LaneMask(ascii);
  const unsigned length = kThreeByte.length[mask];
  const __m128i low6 = Splat16(0x3F);
  const __m128i continuation = Splat16(0x80);
  // 1110xxxx 10xxxxxx 10xxxxxx, or the ASCII byte in the first plane.
  const __m128i lead =
      _mm_blendv_epi8(_mm_or_si128(_mm_srli_epi16(units, 12), Splat16(0xE0)), units, ascii);
  const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(units, 6), low6), continuation);
  const __m128i last = _mm_or_si128(_mm_and_si128(units, low6), continuation);
  const __m128i leadAndMiddle = _mm_packus_epi16(lead, middle);
  const __m128i lastPlane = _mm_packus_epi16(last, last);
  const __m128i first = Lookup32(leadAndMiddle, lastPlane, Load16(kThreeByte.first[mask]));
  if (length >= 16) {
    Store16(dst, first);
    Store16(dst + length - 16, Lookup32(leadAndMiddle, lastPlane, Load16(kThreeByte.last[mask])));
  } else {
    Store8(dst, first);
    Store8(dst + length - 8, _mm_unpackhi_epi64(first, first));
  }
  return length;
}

// Stores the `length` bytes of one half block, `out` holding them as three
// 4-byte windows (see BmpQuarterTable).
[[gnu::always_inline]] inline void StoreQuarter(uint8_t* dst, __m128i out, unsigned classes) {
  const auto first = static_cast<uint32_t>(_mm_cvtsi128_si32(out));
  const auto middle = static_cast<uint32_t>(_mm_extract_epi32(out, 1));
  const auto last = static_cast<uint32_t>(_mm_extract_epi32(out, 2));
  __builtin_memcpy(dst, &first, 4);
  __builtin_memcpy(dst + kBmpQuarters.middle[classes], &middle, 4);
  __builtin_memcpy(dst + kBmpQuarters.length[classes] - 4, &last, 4);
}

// Writes a block of any mix of 1-, 2- and 3-byte characters, none a
// surrogate, by halves, and returns its length.
[[gnu::always_inline]] inline unsigned WriteBmpBlock(uint8_t* dst, __m128i units, __m128i ascii,
                                                     __m128i upToTwoByte) {
  const __m128i twoByte = _mm_andnot_si128(ascii, upToTwoByte);
  // Two bits per unit, its length minus one, four units to a half; each
  // half's sum stays below 256, so a byte sum of each 64-bit half gives it.
  const __m128i lengthMinusOne =
      _mm_sub_epi16(_mm_sub_epi16(Splat16(2), _mm_and_si128(ascii, Splat16(2))),
                    _mm_and_si128(twoByte, Splat16(1)));
  const __m128i weighted =
      _mm_mullo_epi16(lengthMinusOne, _mm_setr_epi16(1, 4, 16, 64, 1, 4, 16, 64));
  const __m128i sums = _mm_sad_epu8(weighted, _mm_setzero_si128());
  const auto low = static_cast<unsigned>(_mm_extract_epi16(sums, 0));
  const auto high = static_cast<unsigned>(_mm_extract_epi16(sums, 4));
  const unsigned lowLength = kBmpQuarters.length[low];
  const __m128i low6 = Splat16(0x3F);
  const __m128i continuation = Splat16(0x80);
  // 0xxxxxxx | 110xxxxx 10xxxxxx | 1110xxxx 10xxxxxx 10xxxxxx
  const __m128i last = _mm_or_si128(_mm_and_si128(units, low6), continuation);
  const __m128i lead3 = _mm_or_si128(_mm_srli_epi16(units, 12), Splat16(0xE0));
  const __m128i lead2 = _mm_or_si128(_mm_srli_epi16(units, 6), Splat16(0xC0));
  const __m128i lead = _mm_blendv_epi8(_mm_blendv_epi8(lead3, lead2, twoByte), units, ascii);
  const __m128i middle = _mm_blendv_epi8(
      _mm_or_si128(_mm_and_si128(_mm_srli_epi16(units, 6), low6), continuation), last, twoByte);
  const __m128i leadAndMiddle = _mm_packus_epi16(lead, middle);
  const __m128i lastPlane = _mm_packus_epi16(last, last);
  StoreQuarter(dst, Lookup32(leadAndMiddle, lastPlane, Load16(kBmpQuarters.shuffle[low])), low);
  const __m128i secondHalf = _mm_add_epi8(Load16(kBmpQuarters.shuffle[high]), _mm_set1_epi8(4));
  StoreQuarter(dst + lowLength, Lookup32(leadAndMiddle, lastPlane, secondHalf), high);
  return lowLength + kBmpQuarters.length[high];
}

// Up to `blocks` blocks of characters below 0x10000, given room for
// kMaxBlockOutput bytes per block; stops, unconverted, at the first block
// with a surrogate. Scripts keep to one shape of block, so the common ones
// come first and each has its own path. Kept out of line so that its loop
// has the registers to itself: its constants stay in them rather than being
// spilled or rebuilt per block.
template <ByteOrder kOrder>
[[gnu::noinline]] RunEnd ConvertBmpRun(const uint8_t* src, uint8_t* dst, size_t blocks) {
  RunEnd at{src, dst};
  while (blocks != 0) {
    const __m128i units = LoadUnits<kOrder>(at.src);
    unsigned length;
    if (_mm_testz_si128(units, Splat16(0xFF80))) {
      Store8(at.dst, _mm_packus_epi16(units, units));
      at.src += kBlockBytes;
      at.dst += kBlockUnits;
      --blocks;
      ConvertAsciiSteps<kOrder>(at, blocks);
      continue;
    }
    if (_mm_testz_si128(units, Splat16(0xF800))) {
      length = WriteTwoByteBlock(at.dst, units);
    } else {
      const __m128i kinds = _mm_and_si128(units, Splat16(0xF800));
      const __m128i surrogate = _mm_cmpeq_epi16(kinds, Splat16(kHighSurrogateMin));
      if (!_mm_testz_si128(surrogate, surrogate)) break;
      const __m128i ascii =
          _mm_cmpeq_epi16(_mm_and_si128(units, Splat16(0xFF80)), _mm_setzero_si128());
      const __m128i upToTwoByte = _mm_cmpeq_epi16(kinds, _mm_setzero_si128());
      length = _mm_testc_si128(ascii, upToTwoByte)  // no 2-byte unit
                   ? WriteThreeByteBlock(at.dst, units, ascii)
                   : WriteBmpBlock(at.dst, units, ascii, upToTwoByte);
    }
    at.src += kBlockBytes;
    at.dst += length;
    --blocks;
  }
  return at;
}

// Four surrogate pairs, high halves in the even lanes: 16 bytes.
[[gnu::always_inline]] inline void WritePairBlock(uint8_t* dst, __m128i units) {
  // Each 32-bit lane holds a pair, high half in its low 16 bits:
  // 110110hh hhhhhhhh 110111ll llllllll -> hhhhhhhhhh llllllllll.
  __m128i cp = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(units, 10), _mm_set1_epi32(0xFFC00)),
                            _mm_and_si128(_mm_srli_epi32(units, 16), _mm_set1_epi32(0x3FF)));
  cp = _mm_add_epi32(cp, _mm_set1_epi32(static_cast<int>(kSupplementaryMin)));
  // 11110xxx 10xxxxxx 10xxxxxx 10xxxxxx, first byte in the low byte.
  __m128i bytes = _mm_srli_epi32(cp, 18);
  bytes = _mm_or_si128(bytes, _mm_and_si128(_mm_srli_epi32(cp, 4), _mm_set1_epi32(0x3F00)));
  bytes = _mm_or_si128(bytes, _mm_and_si128(_mm_slli_epi32(cp, 10), _mm_set1_epi32(0x3F0000)));
  bytes = _mm_or_si128(bytes, _mm_slli_epi32(cp, 24));
  bytes = _mm_or_si128(_mm_and_si128(bytes, _mm_set1_epi32(0x3F3F3F07)),
                       _mm_set1_epi32(static_cast<int>(0x808080F0)));
  Store16(dst, bytes);
}

// Units that are ASCII or whole surrogate pairs, `high` marking the high
// halves; one in the last lane is left for the next block. Returns the
// length, at most 16.
[[gnu::always_inline]] inline unsigned WriteAsciiAndPairBlock(uint8_t* dst, __m128i units,
                                                              __m128i ascii, unsigned high) {
  const unsigned length = kPairs.length[high];
  // In the lane of each high half: 110110ww wwxxxxxx, and `next` holds its
  // low half 110111yy yyyyyyyy. Adding 0x40 turns wwww (plane - 1) into
  // the 5-bit plane uuuuu: 11110uuu 10uuxxxx 10xxyyyy 10yyyyyy.
  const __m128i next = _mm_srli_si128(units, 2);
  const __m128i plane = _mm_add_epi16(units, Splat16(0x40));
  const __m128i low6 = Splat16(0x3F);
  const __m128i continuation = Splat16(0x80);
  const __m128i first =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi16(plane, 8), Splat16(0x07)), Splat16(0xF0));
  const __m128i second = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(plane, 2), low6), continuation);
  const __m128i third =
      _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi16(next, 6), Splat16(0x0F)),
                                _mm_and_si128(_mm_slli_epi16(units, 4), Splat16(0x30))),
                   continuation);
  const __m128i fourth = _mm_or_si128(_mm_and_si128(next, low6), continuation);
  const __m128i planes01 = _mm_packus_epi16(_mm_blendv_epi8(first, units, ascii), second);
  const __m128i planes23 = _mm_packus_epi16(third, fourth);
  const __m128i out = Lookup32(planes01, planes23, Load16(kPairs.shuffle[high]));
  Store8(dst, out);
  Store8(dst + length - 8, _mm_unpackhi_epi64(out, out));
  return length;
}

// A block with a surrogate, given room for 24 bytes. Returns kComplete
// when it was converted, else the result of the character that stopped it.
// A block the vector code has no shape for (a surrogate out of place, pairs
// among non-ASCII characters) goes character by character up to its end; a
// pair that straddles the end is taken whole, so the next block starts on a
// character.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline int32_t ConvertSurrogateBlock(Cursors& c, __m128i units) {
  const __m128i pairKinds = _mm_and_si128(units, Splat16(kSurrogateClassMask));
  const unsigned high = LaneMask(_mm_cmpeq_epi16(pairKinds, Splat16(kHighSurrogateMin)));
  const unsigned low = LaneMask(_mm_cmpeq_epi16(pairKinds, Splat16(kLowSurrogateMin)));
  if (high == 0x55 && low == 0xAA) {
    WritePairBlock(c.dst, units);
    c.Advance(kBlockBytes, 16);
    return kComplete;
  }
  // Every low half right behind a high one, every other unit ASCII, and
  // at least one pair before the last lane (kPairs.length is 0 if not).
  const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, Splat16(0xFF80)), _mm_setzero_si128());
  if (low == (high << 1 & 0xFF) && (LaneMask(ascii) | high | low) == 0xFF &&
      kPairs.length[high] != 0) {
    const unsigned length = WriteAsciiAndPairBlock(c.dst, units, ascii, high);
    c.Advance(size_t{kUnitBytes} * kPairs.units[high], length);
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
// at 24 bytes each. Blocks with a surrogate are taken here.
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
    // The block the run stopped at, and those behind it with a surrogate. A
    // run cut short by the room stops at a block it could take, which goes
    // out here as well.
    for (bool first = true;; first = false) {
      if (c.left < kBlockBytes || c.room < kMaxBlockOutput) goto scalar;
      const __m128i units = LoadUnits<kOrder>(c.src);
      const __m128i kinds = _mm_and_si128(units, Splat16(0xF800));
      const __m128i surrogate = _mm_cmpeq_epi16(kinds, Splat16(kHighSurrogateMin));
      if (_mm_testz_si128(surrogate, surrogate)) {
        if (!first) break;
        const __m128i ascii =
            _mm_cmpeq_epi16(_mm_and_si128(units, Splat16(0xFF80)), _mm_setzero_si128());
        const __m128i upToTwoByte = _mm_cmpeq_epi16(kinds, _mm_setzero_si128());
        c.Advance(kBlockBytes, WriteBmpBlock(c.dst, units, ascii, upToTwoByte));
        continue;
      }
      const int32_t result = ConvertSurrogateBlock<kOrder>(c, units);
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

#endif  // PELKAM_CORE_SIMD_UTF16_TO_UTF8_SSE_H
