// SPDX-License-Identifier: MIT
// UTF-16 -> UTF-8 in blocks of eight units, written once over a vector
// layer V (simd/neon.h, simd/sse.h) and the byte order of the input.
// docs/utf16-to-utf8.md explains the algorithm.
#ifndef PELKAM_CORE_SIMD_UTF16_TO_UTF8_BLOCKS_H
#define PELKAM_CORE_SIMD_UTF16_TO_UTF8_BLOCKS_H

#include <stddef.h>
#include <stdint.h>

#include "byte_order.h"
#include "cursors.h"
#include "blocks/utf16_to_utf8_tables.h"
#include "simd/views.h"
#include "unicode.h"

namespace pelkam::charset::simd {

// The input bytes of a block of kUtf16BlockUnits, and the most output a
// block of BMP characters can take: eight 3-byte sequences.
inline constexpr size_t kUtf16BlockBytes = kUnitBytes * kUtf16BlockUnits;
inline constexpr size_t kUtf8BlockRoom = 24;

// The budget of a run: input bytes it may read behind the block it stands
// at, so that it reads and writes inside the counts while the budget is not
// negative, with one compare per block and none for the room. Every block
// counts as 16 bytes read and 24 written, whatever it really writes.
inline ptrdiff_t Utf16BlockBudget(size_t left, size_t room) {
  const size_t byInput = left / kUtf16BlockBytes;
  const size_t byRoom = room / kUtf8BlockRoom;
  const size_t blocks = byInput < byRoom ? byInput : byRoom;
  // No buffer comes near PTRDIFF_MAX bytes; beyond it the conversion would
  // only come out negative, and no block be taken.
  return static_cast<ptrdiff_t>(kUtf16BlockBytes * blocks) -
         static_cast<ptrdiff_t>(kUtf16BlockBytes);
}

namespace utf16_to_utf8 {

// Where a run of blocks stopped.
struct RunEnd {
  const uint8_t* src;
  uint8_t* dst;
};

// Everything but the run is forced inline: a block's vectors must stay in
// registers across these helpers.
#define PELKAM_BLOCK_INLINE [[gnu::always_inline]] inline

// Eight units in the machine's order.
template <class V, ByteOrder kOrder>
PELKAM_BLOCK_INLINE Units<V> LoadUnits(const uint8_t* p) {
  const Bytes<V> bytes = V::Load(p);
  if constexpr (kOrder == ByteOrder::BigEndian) return V::AsUnits(V::SwapUnitBytes(bytes));
  return V::AsUnits(bytes);
}

// ASCII lanes, all ones where a unit is below 0x80.
template <class V>
PELKAM_BLOCK_INLINE Units<V> AsciiLanes(Units<V> units) {
  return V::Below16(units, 0x80);
}

// The bits of a unit in raw byte order that are zero when it is ASCII.
template <class V, ByteOrder kOrder>
PELKAM_BLOCK_INLINE Units<V> RawNonAscii() {
  return V::Splat16(kOrder == ByteOrder::LittleEndian ? 0xFF80 : 0x80FF);
}

// The ASCII bytes of two blocks of raw ASCII units: the low byte of each
// unit, wherever the byte order puts it.
template <class V, ByteOrder kOrder>
PELKAM_BLOCK_INLINE Bytes<V> NarrowRawAscii(Units<V> a, Units<V> b) {
  if constexpr (kOrder == ByteOrder::LittleEndian) return V::Narrow16(a, b);
  return V::NarrowHigh16(a, b);
}

// Converts a block of raw units if it is all ASCII.
template <class V, ByteOrder kOrder>
PELKAM_BLOCK_INLINE bool TakeAsciiBlock(RunEnd& at, ptrdiff_t& budget, Bytes<V> block) {
  const Units<V> raw = V::AsUnits(block);
  if (V::AnyOf(raw, RawNonAscii<V, kOrder>())) return false;
  V::StoreLow8(at.dst, NarrowRawAscii<V, kOrder>(raw, raw));
  at.src += kUtf16BlockBytes;
  at.dst += kUtf16BlockUnits;
  budget -= kUtf16BlockBytes;
  return true;
}

// Runs of ASCII, four blocks per step, read in raw byte order. When a step
// holds a non-ASCII unit, its blocks before that one are still taken here,
// from the registers.
template <class V, ByteOrder kOrder>
PELKAM_BLOCK_INLINE void ConvertAsciiSteps(RunEnd& at, ptrdiff_t& budget) {
  const Units<V> nonAscii = RawNonAscii<V, kOrder>();
  while (budget >= static_cast<ptrdiff_t>(3 * kUtf16BlockBytes)) {
    const typename V::Quad raw = V::Load64(at.src);
    const Units<V> any =
        V::AsUnits(V::Or(V::Or(raw.val[0], raw.val[1]), V::Or(raw.val[2], raw.val[3])));
    if (V::AnyOf(any, nonAscii)) {
      // The last block is the non-ASCII one if the first three are not.
      if (TakeAsciiBlock<V, kOrder>(at, budget, raw.val[0]) &&
          TakeAsciiBlock<V, kOrder>(at, budget, raw.val[1])) {
        TakeAsciiBlock<V, kOrder>(at, budget, raw.val[2]);
      }
      return;
    }
    V::Store32(at.dst, NarrowRawAscii<V, kOrder>(V::AsUnits(raw.val[0]), V::AsUnits(raw.val[1])),
               NarrowRawAscii<V, kOrder>(V::AsUnits(raw.val[2]), V::AsUnits(raw.val[3])));
    at.src += 4 * kUtf16BlockBytes;
    at.dst += 4 * kUtf16BlockUnits;
    budget -= 4 * kUtf16BlockBytes;
  }
}

// Writes a block of units below 0x800, some of them not ASCII, and returns
// its length: 1 byte for an ASCII unit, 2 for the others.
template <class V>
PELKAM_BLOCK_INLINE unsigned WriteTwoByteBlock(uint8_t* dst, Units<V> units) {
  const Units<V> ascii = AsciiLanes<V>(units);
  // The length from a table by the mask: a weighted count beside the mask
  // would have to be parted from it.
  const unsigned bits = V::LaneBits16(ascii);
  const unsigned length = kTwoByteLengths.length[bits];
  // 110xxxxx 10xxxxxx as a lane: lead in the low byte, trail in the high.
  // One select keeps the payload bits and puts the marks in; shifted by 6,
  // a unit below 0x800 has nothing from bit 8 up to clear.
  Units<V> pair = V::template OrShifted16<8>(V::template ShiftRight16<6>(units), units);
  pair = V::Select(V::Splat16(0x3F1F), pair, V::Splat16(0x80C0));
  pair = V::Blend(ascii, units, pair);
  const Bytes<V> out = V::Lookup16(V::AsBytes(pair), V::Load(kTwoByteShuffles.shuffle[bits]));
  V::StoreLow8(dst, out);
  V::StoreHigh8(dst + length - 8, out);
  return length;
}

// Up to the budget's blocks below 0x800, two a step with one test of both,
// every block through the 2-byte writer, an all-ASCII one too: text of
// 2-byte letters between spaces and punctuation (Cyrillic, Greek, Arabic,
// Hebrew prose), with no choice of block kind. Returns at the first block
// from 0x800 up (taking the block before it, if that opens a pair), or
// behind a pair of all-ASCII blocks, where ConvertBmpRun's ASCII steps do
// better. Out of line, as ConvertThreeByteRun.
template <class V, ByteOrder kOrder>
[[gnu::noinline]] RunEnd ConvertTwoByteRun(const uint8_t* src, uint8_t* dst, ptrdiff_t budget) {
  RunEnd at{src, dst};
  while (budget >= static_cast<ptrdiff_t>(kUtf16BlockBytes)) {
    const Units<V> a = LoadUnits<V, kOrder>(at.src);
    const Units<V> b = LoadUnits<V, kOrder>(at.src + kUtf16BlockBytes);
    // Below a power of two, the OR of two units is below it exactly when
    // both are.
    if (!V::AllBelow16(V::Or(a, b), kMaxTwoByte + 1)) break;
    const unsigned lengthA = WriteTwoByteBlock<V>(at.dst, a);
    const unsigned lengthB = WriteTwoByteBlock<V>(at.dst + lengthA, b);
    at.src += 2 * kUtf16BlockBytes;
    at.dst += lengthA + lengthB;
    budget -= 2 * kUtf16BlockBytes;
    if (lengthA + lengthB == 2 * kUtf16BlockUnits) return at;
  }
  // A pair with a block from 0x800 up, or the last block: its first block
  // if that is below 0x800.
  if (budget >= 0) {
    const Units<V> a = LoadUnits<V, kOrder>(at.src);
    if (V::AllBelow16(a, kMaxTwoByte + 1)) {
      at.dst += WriteTwoByteBlock<V>(at.dst, a);
      at.src += kUtf16BlockBytes;
    }
  }
  return at;
}

// A unit is a 3-byte character (0x800..0xD7FF or 0xE000..0xFFFF) exactly
// when its key is from kMinThreeByte up. Below 0x800 a unit is its own key;
// the key of any other is at most its distance above 0xD800 (wrapping),
// which is below 0x800 for a surrogate and not for the others.
inline constexpr uint16_t kMinThreeByte = kMaxTwoByte + 1;

template <class V>
PELKAM_BLOCK_INLINE Units<V> ThreeByteKeys(Units<V> units) {
  return V::Min16(units, V::Sub16(units, V::Splat16(kHighSurrogateMin)));
}

// For a block with a unit from 0x800 up: below kNotThreeByte when it holds
// only ASCII and 3-byte characters, and then its ASCII mask in bits 0..7
// and its UTF-8 length from bit 8 up.
inline constexpr unsigned kNotThreeByte = 0x2000;

template <class V>
PELKAM_BLOCK_INLINE unsigned ThreeByteSum(Units<V> units, Units<V> ascii) {
  // The keys flag the ASCII lanes too, but a lane of the mask outranks its
  // flag: one range test covers 2-byte units and surrogates.
  const Units<V> notThreeByte = V::Below16(ThreeByteKeys<V>(units), kMinThreeByte);
  return V::template BitsAndWeights16<1, 3>(ascii, notThreeByte);
}

// Writes a block of ASCII and 3-byte characters, `sum` from ThreeByteSum,
// and returns its length.
template <class V>
PELKAM_BLOCK_INLINE unsigned WriteThreeByteBlock(uint8_t* dst, Units<V> units, unsigned sum) {
  const unsigned length = sum >> 8;
  // 1110xxxx 10xxxxxx 10xxxxxx as byte pairs in 16-bit lanes: lead and
  // middle in the first register, last and the unit's low byte as it is
  // (an ASCII unit's output) in the second, so that the table picks an ASCII
  // byte without a blend by the mask, and the registers need no unzip.
  // Shifted by 12, a unit has nothing from bit 8 up to clear.
  const Units<V> leadMiddle = V::Select(
      V::Splat16(0x3F0F),
      V::template OrShifted16<8>(V::template ShiftRight16<12>(units),
                                 V::template ShiftRight16<6>(units)),
      V::Splat16(0x80E0));
  const Units<V> lastRaw = V::template OrShifted16<8>(
      V::Select(V::Splat16(0x3F), units, V::Splat16(0x80)), units);
  const typename V::Planes planes = V::TwoPlanes(V::AsBytes(leadMiddle), V::AsBytes(lastRaw));
  const unsigned mask = sum & 0xFF;
  const Bytes<V> first = V::Lookup32(planes, V::Load(kThreeByte<V>.first[mask]));
  const Bytes<V> lastRow = V::Load(kThreeByte<V>.last[mask]);
  const Bytes<V> tail = V::Lookup32(planes, lastRow);
  V::StoreLow8(dst, first);
  V::StoreHigh8(dst + V::template Lane32<2>(lastRow), first);
  V::StoreLow8(dst + length - 8, tail);
  return length;
}

// Writes two blocks of 3-byte characters: 48 bytes, the same shape for
// every such pair, so no mask, no table and no variable length.
template <class V>
PELKAM_BLOCK_INLINE void WriteThreeBytePair(uint8_t* dst, Units<V> a, Units<V> b) {
  const Units<V> low12 = V::Splat16(0xFFF);
  const Units<V> low6 = V::Splat16(0x3F);
  const Bytes<V> continuation = V::Splat8(0x80);
  // 1110xxxx 10xxxxxx 10xxxxxx, each byte of the sixteen units a plane.
  const Bytes<V> lead =
      V::Or(V::Narrow16(V::template ShiftRight16<12>(a), V::template ShiftRight16<12>(b)),
            V::Splat8(0xE0));
  const Bytes<V> middle =
      V::Or(V::template NarrowShiftRight16<6>(V::And(a, low12), V::And(b, low12)), continuation);
  const Bytes<V> last = V::Or(V::Narrow16(V::And(a, low6), V::And(b, low6)), continuation);
  V::StoreInterleaved(dst, lead, middle, last);
}

// Runs of 3-byte characters, two blocks per step: one test of both blocks
// and a fixed 48-byte write. A step that is not all 3-byte is left
// unconverted for the caller's block path.
template <class V, ByteOrder kOrder>
PELKAM_BLOCK_INLINE void ConvertThreeByteSteps(RunEnd& at, ptrdiff_t& budget) {
  while (budget >= static_cast<ptrdiff_t>(kUtf16BlockBytes)) {
    const Units<V> a = LoadUnits<V, kOrder>(at.src);
    const Units<V> b = LoadUnits<V, kOrder>(at.src + kUtf16BlockBytes);
    if (!V::AllAtLeast16(V::Min16(ThreeByteKeys<V>(a), ThreeByteKeys<V>(b)), kMinThreeByte)) {
      return;
    }
    WriteThreeBytePair<V>(at.dst, a, b);
    at.src += 2 * kUtf16BlockBytes;
    at.dst += 2 * kUtf8BlockRoom;
    budget -= 2 * kUtf16BlockBytes;
  }
}

// Stores the bytes of one half block, `out` holding them as three 4-byte
// windows (see BmpQuarterTable).
template <class V>
PELKAM_BLOCK_INLINE void StoreQuarter(uint8_t* dst, Bytes<V> out, unsigned classes) {
  const uint32_t first = V::template Lane32<0>(out);
  const uint32_t middle = V::template Lane32<1>(out);
  const uint32_t last = V::template Lane32<2>(out);
  __builtin_memcpy(dst, &first, 4);
  __builtin_memcpy(dst + kBmpQuarters<V>.middle[classes], &middle, 4);
  __builtin_memcpy(dst + kBmpQuarters<V>.length[classes] - 4, &last, 4);
}

// Writes a block of any mix of 1-, 2- and 3-byte characters, none a
// surrogate, by halves, and returns its length.
template <class V>
PELKAM_BLOCK_INLINE unsigned WriteBmpBlock(uint8_t* dst, Units<V> units, Units<V> ascii) {
  const Units<V> twoByte = V::AndNot(V::AtMost16(units, kMaxTwoByte), ascii);
  // Two bits per unit, its length minus one, four units to a half.
  const Units<V> lengthMinusOne = V::Sub16(V::Sub16(V::Splat16(2), V::And(ascii, V::Splat16(2))),
                                           V::And(twoByte, V::Splat16(1)));
  const Units<V> weighted = V::Mul16(lengthMinusOne, V::Lanes16(1, 4, 16, 64, 1, 4, 16, 64));
  unsigned low;
  unsigned high;
  V::HalfSums16(weighted, low, high);
  const unsigned lowLength = kBmpQuarters<V>.length[low];
  const Units<V> low6 = V::Splat16(0x3F);
  const Units<V> continuation = V::Splat16(0x80);
  // 0xxxxxxx | 110xxxxx 10xxxxxx | 1110xxxx 10xxxxxx 10xxxxxx
  const Units<V> last = V::Select(low6, units, continuation);
  const Units<V> lead =
      V::Blend(ascii, units,
               V::Blend(twoByte, V::Or(V::template ShiftRight16<6>(units), V::Splat16(0xC0)),
                        V::Or(V::template ShiftRight16<12>(units), V::Splat16(0xE0))));
  const Units<V> middle =
      V::Blend(twoByte, last, V::Select(low6, V::template ShiftRight16<6>(units), continuation));
  const typename V::Planes planes = V::ThreePlanes(lead, middle, last);
  StoreQuarter<V>(dst, V::Lookup32(planes, V::Load(kBmpQuarters<V>.shuffle[low])), low);
  StoreQuarter<V>(
      dst + lowLength,
      V::Lookup32(planes, V::Add8(V::Load(kBmpQuarters<V>.shuffle[high]), V::Splat8(4))), high);
  return lowLength + kBmpQuarters<V>.length[high];
}

// ConvertBmpRun hands the rest of a run to ConvertThreeByteRun only at the
// last of this many blocks with a unit from 0x800 up and no surrogate, with
// no all-ASCII block between them (2-byte blocks neither count nor break
// the row): 2,048 characters, pages of CJK or Hangul text without Latin in
// it, where the run's pairs of blocks pay; shorter rows stay here.
inline constexpr unsigned kThreeByteRunAfter = 256;

// Up to the budget's blocks of ASCII and 3-byte characters, from one that
// is not all ASCII, two a step so that the two blocks' chains overlap,
// classified by their sums alone: the run's class tests are not repeated.
// A mixed block among them (a 2-byte character in Hangul text) goes out by
// WriteBmpBlock, so that it does not end the run. Returns at the first
// block that is all ASCII, all below 0x800 or holds a surrogate; after
// blocks without ASCII, the 3-byte steps try the blocks behind them.
// Out of line, so that neither loop's constants crowd the other's
// registers.
template <class V, ByteOrder kOrder>
[[gnu::noinline]] RunEnd ConvertThreeByteRun(const uint8_t* src, uint8_t* dst, ptrdiff_t budget) {
  RunEnd at{src, dst};
  unsigned masks = 0xFF;
  while (budget >= 0) {
    if ((masks & 0xFF) == 0) {
      ConvertThreeByteSteps<V, kOrder>(at, budget);
      if (budget < 0) break;
    }
    const Units<V> a = LoadUnits<V, kOrder>(at.src);
    const Units<V> asciiA = AsciiLanes<V>(a);
    const unsigned sumA = ThreeByteSum<V>(a, asciiA);
    if (sumA >= kNotThreeByte) {
      // A 2-byte unit among 3-byte ones, or a block of another kind.
      if (!V::AllBelow16(a, kHighSurrogateMin) || V::AllBelow16(a, kMinThreeByte)) break;
      at.dst += WriteBmpBlock<V>(at.dst, a, asciiA);
      at.src += kUtf16BlockBytes;
      budget -= kUtf16BlockBytes;
      masks = 0xFF;
      continue;
    }
    if ((sumA & 0xFF) == 0xFF) break;
    if (budget < static_cast<ptrdiff_t>(kUtf16BlockBytes)) {
      at.dst += WriteThreeByteBlock<V>(at.dst, a, sumA);
      at.src += kUtf16BlockBytes;
      break;
    }
    const Units<V> b = LoadUnits<V, kOrder>(at.src + kUtf16BlockBytes);
    const Units<V> asciiB = AsciiLanes<V>(b);
    const unsigned sumB = ThreeByteSum<V>(b, asciiB);
    const unsigned lengthA = WriteThreeByteBlock<V>(at.dst, a, sumA);
    at.dst += lengthA;
    at.src += kUtf16BlockBytes;
    budget -= kUtf16BlockBytes;
    masks = sumA;
    // A block of another kind is the next step's first.
    if (sumB >= kNotThreeByte) continue;
    if ((sumB & 0xFF) == 0xFF) break;
    at.dst += WriteThreeByteBlock<V>(at.dst, b, sumB);
    at.src += kUtf16BlockBytes;
    budget -= kUtf16BlockBytes;
    masks |= sumB;
  }
  return at;
}

// Up to the budget's blocks of characters below 0x10000; stops, unconverted,
// at the first block with a unit from 0xD800 up that is not a 3-byte
// character, or where the run of 3-byte blocks it handed on to
// ConvertThreeByteRun ends (the next run goes on from there). Scripts keep
// to one shape of block, so the common ones come first and each has its own
// path. Out of line, so that its loop's constants stay in registers.
template <class V, ByteOrder kOrder>
[[gnu::noinline]] RunEnd ConvertBmpRun(const uint8_t* src, uint8_t* dst, ptrdiff_t budget) {
  RunEnd at{src, dst};
  unsigned blocksBeforeRun = kThreeByteRunAfter;
  while (budget >= 0) {
    const Units<V> units = LoadUnits<V, kOrder>(at.src);
    unsigned length;
    if (V::AllBelow16(units, kMaxOneByte + 1)) {
      V::StoreLow8(at.dst, V::Narrow16(units, units));
      at.src += kUtf16BlockBytes;
      at.dst += kUtf16BlockUnits;
      budget -= kUtf16BlockBytes;
      ConvertAsciiSteps<V, kOrder>(at, budget);
      blocksBeforeRun = kThreeByteRunAfter;
      continue;
    }
    if (V::AllBelow16(units, kMaxTwoByte + 1)) {
      length = WriteTwoByteBlock<V>(at.dst, units);
    } else {
      const Units<V> ascii = AsciiLanes<V>(units);
      const unsigned sum = ThreeByteSum<V>(units, ascii);
      --blocksBeforeRun;
      if (sum < kNotThreeByte && blocksBeforeRun != 0) {
        length = WriteThreeByteBlock<V>(at.dst, units, sum);
      } else if (sum < kNotThreeByte) {
        // The call ends this run: nothing of its loop lives across it.
        return ConvertThreeByteRun<V, kOrder>(at.src, at.dst, budget);
      } else if (V::AllBelow16(units, kHighSurrogateMin)) {
        if (blocksBeforeRun == 0) return ConvertThreeByteRun<V, kOrder>(at.src, at.dst, budget);
        length = WriteBmpBlock<V>(at.dst, units, ascii);
      } else {
        break;
      }
    }
    at.src += kUtf16BlockBytes;
    at.dst += length;
    budget -= kUtf16BlockBytes;
  }
  return at;
}

// A run goes to ConvertTwoByteRun when it starts at a block of 2-byte text
// (all units below 0x800, not all ASCII) with a budget of this many bytes:
// a shorter one would not win back the second run it may need.
inline constexpr ptrdiff_t kTwoByteRunBudget = 512;

// Up to the budget's blocks below 0xD800, by the run that suits the first
// one. Chosen once per run, here, so that ConvertBmpRun's loop pays
// nothing for it; both are tail calls.
template <class V, ByteOrder kOrder>
[[gnu::noinline]] RunEnd ConvertRun(const uint8_t* src, uint8_t* dst, ptrdiff_t budget) {
  if (budget >= kTwoByteRunBudget) {
    const Units<V> first = LoadUnits<V, kOrder>(src);
    if (V::AllBelow16(first, kMaxTwoByte + 1) && !V::AllBelow16(first, kMaxOneByte + 1)) {
      return ConvertTwoByteRun<V, kOrder>(src, dst, budget);
    }
  }
  return ConvertBmpRun<V, kOrder>(src, dst, budget);
}

// Four surrogate pairs, high halves in the even lanes: 16 bytes. Each 32-bit
// lane holds a pair, high half in its low 16 bits, first byte in the low
// byte: 110110hh hhhhhhhh 110111ll llllllll -> hhhhhhhhhh llllllllll +
// 0x10000 -> 11110xxx 10xxxxxx 10xxxxxx 10xxxxxx.
template <class V>
PELKAM_BLOCK_INLINE void WritePairBlock(uint8_t* dst, Units<V> units) {
  const Words<V> pairs = V::AsWords(units);
  Words<V> cp = V::template Insert32<10>(V::template ShiftRight32<16>(pairs), pairs);
  cp = V::Add32(V::And(cp, V::Splat32(0xFFFFF)), V::Splat32(kSupplementaryMin));
  Words<V> bytes = V::template ShiftRight32<18>(cp);
  bytes = V::template Insert32<8>(bytes, V::template ShiftRight32<12>(cp));
  bytes = V::template Insert32<16>(bytes, V::template ShiftRight32<6>(cp));
  bytes = V::template Insert32<24>(bytes, cp);
  V::Store(dst, V::AsBytes(V::Or(V::And(bytes, V::Splat32(0x3F3F3F07)), V::Splat32(0x808080F0))));
}

// Units that are ASCII or whole surrogate pairs, `high` marking the high
// halves; one in the last lane is left for the next block. Returns the
// length, at most 16.
template <class V>
PELKAM_BLOCK_INLINE unsigned WriteAsciiAndPairBlock(uint8_t* dst, Units<V> units, Units<V> ascii,
                                                    unsigned high) {
  const unsigned length = kPairs<V>.length[high];
  // In the lane of each high half: 110110ww wwxxxxxx, and `next` holds its
  // low half 110111yy yyyyyyyy. Adding 0x40 turns wwww (plane - 1) into
  // the 5-bit plane uuuuu: 11110uuu 10uuxxxx 10xxyyyy 10yyyyyy.
  const Units<V> next = V::template ShiftDown16<1>(units);
  const Units<V> plane = V::Add16(units, V::Splat16(0x40));
  const Units<V> low6 = V::Splat16(0x3F);
  const Units<V> continuation = V::Splat16(0x80);
  const Units<V> first =
      V::Select(V::Splat16(0x07), V::template ShiftRight16<8>(plane), V::Splat16(0xF0));
  const Units<V> second = V::Select(low6, V::template ShiftRight16<2>(plane), continuation);
  const Units<V> third = V::Select(
      low6, V::template Insert16<4>(V::template ShiftRight16<6>(next), units), continuation);
  const Units<V> fourth = V::Select(low6, next, continuation);
  const typename V::Planes planes =
      V::TwoPlanes(V::Narrow16(V::Blend(ascii, units, first), second), V::Narrow16(third, fourth));
  const Bytes<V> out = V::Lookup32(planes, V::Load(kPairs<V>.shuffle[high]));
  V::StoreLow8(dst, out);
  V::StoreHigh8(dst + length - 8, out);
  return length;
}

// A block with a unit from 0xD800 up, given room for 24 bytes; false when
// it has no shape the vector code takes (a surrogate out of place, pairs
// among non-ASCII characters).
template <class V>
PELKAM_BLOCK_INLINE bool ConvertHighBlock(Cursors& c, Units<V> units) {
  // Bits 0..7: the high surrogates, 8..15: the low ones.
  const Units<V> kinds = V::And(units, V::Splat16(kSurrogateClassMask));
  const Units<V> high = V::Equal16(kinds, V::Splat16(kHighSurrogateMin));
  const Units<V> low = V::Equal16(kinds, V::Splat16(kLowSurrogateMin));
  const unsigned surrogates = V::LaneBits16(high, low);
  const Units<V> ascii = AsciiLanes<V>(units);
  if (surrogates == 0) {
    c.Advance(kUtf16BlockBytes, WriteBmpBlock<V>(c.dst, units, ascii));
    return true;
  }
  if (surrogates == 0xAA55) {
    WritePairBlock<V>(c.dst, units);
    c.Advance(kUtf16BlockBytes, 16);
    return true;
  }
  // Every low half right behind a high one, every other unit ASCII, and
  // at least one pair before the last lane (kPairs' length is 0 if not).
  const unsigned highs = surrogates & 0xFF;
  const unsigned lows = surrogates >> 8;
  if (lows == (highs << 1 & 0xFF) && (V::LaneBits16(ascii) | highs | lows) == 0xFF &&
      kPairs<V>.length[highs] != 0) {
    const unsigned length = WriteAsciiAndPairBlock<V>(c.dst, units, ascii, highs);
    c.Advance(size_t{kUnitBytes} * kPairs<V>.units[highs], length);
    return true;
  }
  return false;
}

#undef PELKAM_BLOCK_INLINE

}  // namespace utf16_to_utf8

// Converts whole blocks while they are well-formed and fit and returns at
// the first block it does not take, the cursors standing at a character
// with everything before them converted. Blocks with a unit from 0xD800 up
// are taken here, each with its own check of the counts; the others go out
// in runs by ConvertBmpRun or ConvertTwoByteRun, which have none.
template <class V, ByteOrder kOrder>
[[gnu::always_inline]] inline void ConvertUtf16ToUtf8Blocks(Cursors& cursors) {
  using namespace utf16_to_utf8;
  // A local copy, so the byte stores cannot alias the cursors and they stay
  // in registers.
  Cursors c = cursors;
  for (;;) {
    const ptrdiff_t budget = Utf16BlockBudget(c.left, c.room);
    if (budget < 0) break;
    const RunEnd end = ConvertRun<V, kOrder>(c.src, c.dst, budget);
    c.Advance(static_cast<size_t>(end.src - c.src), static_cast<size_t>(end.dst - c.dst));
    // The blocks from the one the run stopped at up to the next one whose
    // units are all below 0xD800, which goes back to a run. A run cut short
    // by the room stops at such a block, and the next run takes it.
    for (;;) {
      if (c.left < kUtf16BlockBytes || c.room < kUtf8BlockRoom) goto done;
      const Units<V> units = LoadUnits<V, kOrder>(c.src);
      if (V::AllBelow16(units, kHighSurrogateMin)) break;
      if (!ConvertHighBlock<V>(c, units)) goto done;
    }
  }
done:
  cursors = c;
}

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_UTF16_TO_UTF8_BLOCKS_H
