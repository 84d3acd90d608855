// SPDX-License-Identifier: MIT
// UTF-8 -> UTF-16 in blocks of 16 bytes, written once over a vector layer V
// (simd/neon.h, simd/sse.h) and the byte order of the output.
// docs/utf8-to-utf16.md explains the algorithm.
#ifndef PELKAM_CORE_BLOCKS_UTF8_TO_UTF16_BLOCKS_H
#define PELKAM_CORE_BLOCKS_UTF8_TO_UTF16_BLOCKS_H

#include <stddef.h>
#include <stdint.h>

#include "blocks/utf8_to_utf16_tables.h"
#include "byte_order.h"
#include "cursors.h"
#include "simd/views.h"
#include "unicode.h"
#include "utf16_codec.h"
#include "utf8_codec.h"

namespace pelkam::charset::simd {

// Bytes the vector loop reads per block, and the most UTF-16 bytes a block
// can need: its loads and stores stay inside these counts.
inline constexpr size_t kUtf8BlockBytes = 16;
inline constexpr size_t kUtf16BlockRoom = kUnitBytes * kUtf8BlockBytes;

// The budget of the block loops: input bytes they may read behind the block
// they stand at, so that they read and write inside the counts while it is
// not negative, with one compare per block. Blocks never write more than two
// bytes per byte read, so it is min(input - 16, (room - 32) / 2), counted
// down by the bytes read.
inline ptrdiff_t Utf8BlockBudget(size_t left, size_t room) {
  if (left < kUtf8BlockBytes || room < kUtf16BlockRoom) return -1;
  const size_t byInput = left - kUtf8BlockBytes;
  const size_t byRoom = (room - kUtf16BlockRoom) / kUnitBytes;
  const size_t budget = byInput < byRoom ? byInput : byRoom;
  // No buffer comes near PTRDIFF_MAX bytes; the clamp only keeps the
  // conversion defined.
  return budget > static_cast<size_t>(PTRDIFF_MAX) ? PTRDIFF_MAX : static_cast<ptrdiff_t>(budget);
}

namespace utf8_to_utf16 {

// The byte below which a block is all ASCII; the leads of 3- and 4-byte
// characters (kThreeByteLead, kFourByteLead) bound the other kinds.
inline constexpr unsigned kPastAscii = kMaxOneByte + 1;
inline constexpr unsigned kPastByte = 0x100;

// Everything here but the block loops is forced inline: a block's vectors
// must stay in registers across these helpers.
#define PELKAM_BLOCK_INLINE [[gnu::always_inline]] inline

// Each ASCII byte with a zero beside it, as units in byte order.
template <class V, ByteOrder kOrder>
PELKAM_BLOCK_INLINE void StoreAscii(uint8_t* dst, Bytes<V> v) {
  V::template StoreWidened<kOrder == ByteOrder::BigEndian>(dst, v);
}

// Sixteen input bytes decoded as if a character ended at each of them: for
// one ending there, `low` and `high` are the bytes of its unit. `starts`
// marks the bytes that start a character (all but 10xxxxxx), `faults` (not
// zero) those that make the character before or at them ill-formed, so
// that well-formed text has none in any lane, `highSurrogates`
// the third bytes of 4-byte characters, where the first unit of their pair
// stands (the second stands at the fourth byte, where they end).
template <class V>
struct Decoded {
  Bytes<V> low;
  Bytes<V> high;
  Bytes<V> starts;
  Bytes<V> faults;
  Bytes<V> highSurrogates;
};

// Decodes v, given the 16 bytes before it (zeros, that is ASCII, at a
// character boundary) and which of those start a character. v holds no
// lead of more than kLongest bytes (no byte from E0 on for 2, from F0 on
// for 3).
//   110aaaaa 10bbbbbb          -> 00000aaa aabbbbbb, at the second byte
//   1110cccc 10aaaaaa 10bbbbbb -> ccccaaaa aabbbbbb, at the third byte
//   11110uuu 10uuzzzz 10yyyyxx 10xxxxxx, with wwww = uuuuu - 1
//     -> 110110ww wwzzzzyy at the third byte, 110111yy xxxxxxxx at the fourth
template <class V, int kLongest>
PELKAM_BLOCK_INLINE Decoded<V> Decode(Bytes<V> v, Bytes<V> before, Bytes<V> startsBefore) {
  Decoded<V> d;
  d.starts = V::AtLeastSigned8(v, -64);  // 10xxxxxx is -128..-65
  const Bytes<V> prev1 = V::template Behind<1>(before, v);
  d.low = V::Blend(d.starts, v, V::template Insert8<6>(v, prev1));
  if constexpr (kLongest == 2) {
    // A continuation is due exactly after a lead; either way round is a
    // fault, as are C0 and C1 (overlong), flagged at the byte after them.
    const Bytes<V> due = V::AtLeast8(prev1, kTwoByteLead);
    const Bytes<V> overlong =
        V::Equal8(V::And(prev1, V::Splat8(0xFE)), V::Splat8(kTwoByteLead));  // C0 or C1
    d.faults = V::Or(overlong, V::Equal8(due, d.starts));
    d.high = V::AndNot(V::And(V::template ShiftRight8<2>(prev1), V::Splat8(0x07)), d.starts);
    d.highSurrogates = V::Zero();
    return d;
  }
  // Longer characters have more kinds of fault than a compare each can
  // pay for (some cores run every vector compare on one pipe): each pair
  // of bytes is classified by three nibble lookups instead
  // (utf8_to_utf16_tables.h). Two continuations in a row are a fault but
  // where a lead two or three bytes before makes the second one due, so
  // that bit is flipped there.
  const Bytes<V> prev2 = V::template Behind<2>(before, v);
  const Bytes<V> prev1High = V::template ShiftRight8<4>(prev1);
  Bytes<V> faults = V::And(
      V::And(V::Lookup16(V::Load(kUtf8FaultNibbles.prevHigh), prev1High),
             V::Lookup16(V::Load(kUtf8FaultNibbles.prevLow), V::And(prev1, V::Splat8(0x0F)))),
      V::Lookup16(V::Load(kUtf8FaultNibbles.high), V::template ShiftRight8<4>(v)));
  Bytes<V> due = V::And(V::AtLeast8(prev2, kThreeByteLead), V::Splat8(kUtf8TwoContinuations));
  // The lead's cccc count only where the byte before is a continuation.
  const Bytes<V> prevStarts = V::template Behind<1>(startsBefore, d.starts);
  d.high = V::AndNot(
      V::template Insert8<4>(V::template ShiftRight8<2>(prev1), V::AndNot(prev2, prevStarts)),
      d.starts);
  if constexpr (kLongest == 4) {
    const Bytes<V> prev3 = V::template Behind<3>(before, v);
    const Bytes<V> fourByteLeads = V::Load(kUtf8FourByteLeadNibbles.lanes);
    const Bytes<V> third = V::Lookup16(fourByteLeads, V::template ShiftRight8<4>(prev2));
    const Bytes<V> fourth = V::Lookup16(fourByteLeads, V::template ShiftRight8<4>(prev3));
    due = V::Or(due, V::And(fourth, V::Splat8(kUtf8TwoContinuations)));
    const Bytes<V> plane = V::And(V::template Insert8<2>(prev1High, prev2), V::Splat8(0x1F));
    const Bytes<V> w = V::Sub8(plane, V::Splat8(1));
    const Bytes<V> highOfHigh = V::Or(V::template ShiftRight8<2>(w), V::Splat8(0xD8));
    const Bytes<V> lowOfHigh =
        V::template Insert8<6>(V::template Insert8<2>(V::template ShiftRight8<4>(v), prev1), w);
    const Bytes<V> highOfLow =
        V::Or(V::And(V::template ShiftRight8<2>(prev1), V::Splat8(0x03)), V::Splat8(0xDC));
    d.low = V::Blend(third, lowOfHigh, d.low);
    d.high = V::Blend(third, highOfHigh, V::Blend(fourth, highOfLow, d.high));
    d.highSurrogates = third;
  } else {
    d.highSurrogates = V::Zero();
  }
  d.faults = V::Xor(faults, due);
  return d;
}

template <class V, int kLongest>
PELKAM_BLOCK_INLINE Decoded<V> DecodeFirst(Bytes<V> v) {
  return Decode<V, kLongest>(v, V::Zero(), V::Splat8(0xFF));
}

// The units of bytes 0..7 (or 8..15) of a decoded block, in byte order.
template <class V, ByteOrder kOrder>
PELKAM_BLOCK_INLINE Bytes<V> UnitsAt(const Decoded<V>& d, bool upper) {
  const bool little = kOrder == ByteOrder::LittleEndian;
  const Bytes<V> first = little ? d.low : d.high;
  const Bytes<V> second = little ? d.high : d.low;
  return upper ? V::InterleaveHigh8(first, second) : V::InterleaveLow8(first, second);
}

template <class V>
PELKAM_BLOCK_INLINE Bytes<V> Gather(Bytes<V> units, unsigned ends) {
  return V::Lookup16(units, V::Load(kUtf16GatherShuffles.lanes[ends]));
}

// The last store of a block reaches past its last unit: what it covers
// there is written back as it was, so bytes behind the output stay
// untouched even when a later character stops the call. `before` must be
// read ahead of the block's other stores, whose tails this one overwrites.
template <class V>
PELKAM_BLOCK_INLINE void StoreLast(uint8_t* dst, Bytes<V> packed, Bytes<V> before, unsigned bytes) {
  V::Store(dst, V::Blend(V::FirstBytes(bytes), packed, before));
}

// Writes the characters of a decoded 16-byte block that end before its
// last character start, when it has no fault; returns
// the input bytes taken (0: the block is left to the character-at-a-time
// path). The character at the last start is never taken: its end may lie
// beyond the block.
template <class V, ByteOrder kOrder, int kLongest>
PELKAM_BLOCK_INLINE size_t WriteBlock(uint8_t*& dst, const Decoded<V>& d) {
  const unsigned starts = V::Bits8(d.starts);
  if ((starts >> 1) == 0) return 0;
  const unsigned last = 31 - static_cast<unsigned>(__builtin_clz(starts));
  // A fault anywhere leaves the whole block to the character loop, even
  // one in the character at the last start, which is not taken: on
  // well-formed text there is none, and one test is cheaper than masking.
  // It comes after the starts, which the next block's load waits for.
  if (kLongest == 2 ? V::AnyUpTo(d.faults, last) : V::Any(d.faults)) return 0;
  unsigned ends = starts >> 1;
  if constexpr (kLongest == 4) ends |= V::Bits8(d.highSurrogates);
  ends &= (1u << last) - 1;

  const unsigned ends0 = ends & 0xFF;
  const unsigned ends1 = ends >> 8;
  const unsigned at1 = kUtf16GatherBytes.count[ends0];
  const Bytes<V> before = V::Load(dst + at1);
  V::Store(dst, Gather<V>(UnitsAt<V, kOrder>(d, false), ends0));
  StoreLast<V>(dst + at1, Gather<V>(UnitsAt<V, kOrder>(d, true), ends1), before,
               kUtf16GatherBytes.count[ends1]);
  dst += at1 + kUtf16GatherBytes.count[ends1];
  return last;
}

// The same for two blocks decoded together, the second with the first as
// its context: up to 31 bytes taken for one set of masks and checks.
template <class V, ByteOrder kOrder, int kLongest>
PELKAM_BLOCK_INLINE size_t WriteDoubleBlock(uint8_t*& dst, const Decoded<V>& d0,
                                            const Decoded<V>& d1) {
  const uint32_t starts = V::Bits8(d0.starts, d1.starts);
  if ((starts >> 1) == 0) return 0;
  const unsigned last = 31 - static_cast<unsigned>(__builtin_clz(starts));
  if constexpr (kLongest == 2) {
    const uint64_t faults = V::Bits8(d0.faults, d1.faults);
    if ((faults & ((uint64_t{2} << last) - 1)) != 0) return 0;
  } else if (V::Any(V::Or(d0.faults, d1.faults))) {
    return 0;
  }
  uint32_t ends = starts >> 1;
  if constexpr (kLongest == 4) ends |= V::Bits8(d0.highSurrogates, d1.highSurrogates);
  ends &= (1u << last) - 1;

  const unsigned ends0 = ends & 0xFF;
  const unsigned ends1 = ends >> 8 & 0xFF;
  const unsigned ends2 = ends >> 16 & 0xFF;
  const unsigned ends3 = ends >> 24;
  const unsigned at1 = kUtf16GatherBytes.count[ends0];
  const unsigned at2 = at1 + kUtf16GatherBytes.count[ends1];
  const unsigned at3 = at2 + kUtf16GatherBytes.count[ends2];
  const Bytes<V> before = V::Load(dst + at3);
  V::Store(dst, Gather<V>(UnitsAt<V, kOrder>(d0, false), ends0));
  V::Store(dst + at1, Gather<V>(UnitsAt<V, kOrder>(d0, true), ends1));
  V::Store(dst + at2, Gather<V>(UnitsAt<V, kOrder>(d1, false), ends2));
  StoreLast<V>(dst + at3, Gather<V>(UnitsAt<V, kOrder>(d1, true), ends3), before,
               kUtf16GatherBytes.count[ends3]);
  dst += at3 + kUtf16GatherBytes.count[ends3];
  return last;
}

// Characters of up to kLongest bytes, in one block or in two.
template <class V, ByteOrder kOrder, int kLongest>
PELKAM_BLOCK_INLINE size_t ConvertBlock(uint8_t*& dst, Bytes<V> v) {
  return WriteBlock<V, kOrder, kLongest>(dst, DecodeFirst<V, kLongest>(v));
}

template <class V, ByteOrder kOrder, int kLongest>
PELKAM_BLOCK_INLINE size_t ConvertDoubleBlock(uint8_t*& dst, Bytes<V> v0, Bytes<V> v1) {
  const Decoded<V> d0 = DecodeFirst<V, kLongest>(v0);
  return WriteDoubleBlock<V, kOrder, kLongest>(dst, d0, Decode<V, kLongest>(v1, v0, d0.starts));
}

// Five 3-byte characters in a row, the common case of CJK, Indic and Thai
// text: a fixed gather, no table, and exactly ten bytes stored.
inline constexpr size_t kFiveThreeByteBytes = 15;
inline constexpr size_t kFiveThreeByteUnits = 5;
template <class V, ByteOrder kOrder>
PELKAM_BLOCK_INLINE size_t ConvertFiveThreeByte(uint8_t*& dst, Bytes<V> v) {
  const Bytes<V> shapeMask = V::Lanes8(0xF0, 0xC0, 0xC0, 0xF0, 0xC0, 0xC0, 0xF0, 0xC0, 0xC0, 0xF0,
                                       0xC0, 0xC0, 0xF0, 0xC0, 0xC0, 0x00);
  const Bytes<V> shape = V::Lanes8(0xE0, 0x80, 0x80, 0xE0, 0x80, 0x80, 0xE0, 0x80, 0x80, 0xE0, 0x80,
                                   0x80, 0xE0, 0x80, 0x80, 0x00);
  if (V::AnyOf(V::Xor(v, shape), shapeMask)) return 0;
  // Unit k of each: byte 0, 1 or 2 of character k, zero-extended; units 5..7
  // repeat character 0 so that they pass whenever it does.
  const Units<V> b0 = V::AsUnits(V::Lookup16(
      v, V::Lanes8(0, 0xFF, 3, 0xFF, 6, 0xFF, 9, 0xFF, 12, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF)));
  const Units<V> b1 = V::AsUnits(V::Lookup16(
      v, V::Lanes8(1, 0xFF, 4, 0xFF, 7, 0xFF, 10, 0xFF, 13, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF)));
  const Units<V> b2 = V::AsUnits(V::Lookup16(
      v, V::Lanes8(2, 0xFF, 5, 0xFF, 8, 0xFF, 11, 0xFF, 14, 0xFF, 2, 0xFF, 2, 0xFF, 2, 0xFF)));
  // Each insert keeps only the low bits below it, dropping the marker bits.
  const Units<V> units = V::template Insert16<12>(V::template Insert16<6>(b2, b1), b0);
  // Below U+0800 is overlong; D800..DFFF, which XOR D800 maps below 0800 too,
  // a surrogate.
  if (!V::AllAtLeast16(V::Min16(units, V::Xor(units, V::Splat16(kHighSurrogateMin))),
                       kMaxTwoByte + 1)) {
    return 0;
  }

  Bytes<V> bytes = V::AsBytes(units);
  if constexpr (kOrder == ByteOrder::BigEndian) bytes = V::SwapUnitBytes(bytes);
  V::StoreLow8(dst, bytes);
  V::template StoreLane16<kFiveThreeByteUnits - 1>(dst + 8, bytes);
  dst += kUnitBytes * kFiveThreeByteUnits;
  return kFiveThreeByteBytes;
}

// Exactly four 4-byte characters: 11110ddd 10cccccc 10bbbbbb 10aaaaaa in
// each 32-bit word becomes a surrogate pair in the same word.
inline constexpr size_t kFourByteBlockBytes = 16;
template <class V, ByteOrder kOrder>
PELKAM_BLOCK_INLINE size_t ConvertFourByteBlock(uint8_t*& dst, Bytes<V> v) {
  const Words<V> x = V::AsWords(v);
  const Words<V> shaped = V::Equal32(V::And(x, V::Splat32(0xC0C0C0F8)), V::Splat32(0x808080F0));
  const Words<V> cp = V::Or(V::Or(V::template ShiftLeft32<18>(V::And(x, V::Splat32(0x07))),
                                  V::template ShiftLeft32<4>(V::And(x, V::Splat32(0x3F00)))),
                            V::Or(V::And(V::template ShiftRight32<10>(x), V::Splat32(0xFC0)),
                                  V::And(V::template ShiftRight32<24>(x), V::Splat32(0x3F))));
  const Words<V> inRange = V::Below32(V::Sub32(cp, V::Splat32(kSupplementaryMin)),
                                      kMaxCodePoint + 1 - kSupplementaryMin);
  if (!V::All(V::And(shaped, inRange))) return 0;

  // high = D800 + (cp - 10000) >> 10 = (cp >> 10) + D7C0
  constexpr uint32_t kHighBias = kHighSurrogateMin - (kSupplementaryMin >> 10);
  const Words<V> high = V::Add32(V::template ShiftRight32<10>(cp), V::Splat32(kHighBias));
  const Words<V> low =
      V::Or(V::And(cp, V::Splat32(kLowSurrogateBits)), V::Splat32(kLowSurrogateMin));
  Bytes<V> pairs = V::AsBytes(V::template Insert32<16>(high, low));
  if constexpr (kOrder == ByteOrder::BigEndian) pairs = V::SwapUnitBytes(pairs);
  V::Store(dst, pairs);
  dst += kFourByteBlockBytes;  // four pairs of two units
  return kFourByteBlockBytes;
}

// Where the block loops stand: input, output and the budget of
// Utf8BlockBudget.
struct BlockCursor {
  const uint8_t* src;
  uint8_t* dst;
  ptrdiff_t budget;
};

// An all-ASCII block v at `at`, and the all-ASCII blocks after it: ASCII
// tends to come in long runs, so four blocks per check. Cursors in and out
// by value: taken by reference, the main loop's cursors end up in other
// registers and branches.
inline constexpr size_t kAsciiRunBlocks = 4;
template <class V, ByteOrder kOrder>
PELKAM_BLOCK_INLINE BlockCursor ConvertAsciiRun(BlockCursor at, Bytes<V> v) {
  constexpr size_t kRunBytes = kAsciiRunBlocks * kUtf8BlockBytes;
  StoreAscii<V, kOrder>(at.dst, v);
  at.src += kUtf8BlockBytes;
  at.dst += kUtf16BlockRoom;
  at.budget -= kUtf8BlockBytes;
  // The budget counts the bytes behind the block the cursors stand at.
  while (at.budget >= static_cast<ptrdiff_t>(kRunBytes - kUtf8BlockBytes)) {
    const typename V::Quad a = V::Load64Apart(at.src);
    const Bytes<V> any = V::Or(V::Or(a.val[0], a.val[1]), V::Or(a.val[2], a.val[3]));
    if (!V::NoTopBit8(any)) break;
    static_assert(kAsciiRunBlocks == 4, "one store per block loaded");
    StoreAscii<V, kOrder>(at.dst, a.val[0]);
    StoreAscii<V, kOrder>(at.dst + kUtf16BlockRoom, a.val[1]);
    StoreAscii<V, kOrder>(at.dst + 2 * kUtf16BlockRoom, a.val[2]);
    StoreAscii<V, kOrder>(at.dst + 3 * kUtf16BlockRoom, a.val[3]);
    at.src += kRunBytes;
    at.dst += kAsciiRunBlocks * kUtf16BlockRoom;
    at.budget -= kRunBytes;
  }
  return at;
}

// GCC saves the vector registers that only the gathering paths need on
// those paths, inside the loop, rather than once per call: keep them at
// the entry. Clang saves them there anyway.
#if defined(__GNUC__) && !defined(__clang__)
#define PELKAM_SAVES_AT_ENTRY [[gnu::optimize("no-shrink-wrap-separate")]]
#else
#define PELKAM_SAVES_AT_ENTRY
#endif

// Blocks whose longest characters have kLongest bytes: 1- and 2-byte ones
// (Latin accents, Greek, Cyrillic, Hebrew, Arabic), 3-byte ones (CJK, Indic,
// Thai) or 4-byte ones (emoji). A shape common in such text goes first (five
// 3-byte characters in a row, four 4-byte ones), then two blocks at once
// where the next one has no longer characters, then one. The 2-byte kind
// takes all-ASCII blocks too (below). Returns false at a block it does not
// take, true when the budget runs out or the next block is of another kind
// (the caller's first block is of this kind, so true means progress). Each
// kind is its own instance, not inlined, so that its constants and the
// other kinds' do not compete for registers.
template <class V, ByteOrder kOrder, int kLongest>
[[gnu::noinline]] PELKAM_SAVES_AT_ENTRY bool ConvertBlocksUpTo(BlockCursor& at) {
  // The leads of this kind's longest characters start at kFirstLead; longer
  // ones start at kPastLead.
  constexpr unsigned kFirstLead = kLongest == 2   ? kPastAscii
                                  : kLongest == 3 ? kThreeByteLead
                                                  : kFourByteLead;
  constexpr unsigned kPastLead = kLongest == 2   ? kThreeByteLead
                                 : kLongest == 3 ? kFourByteLead
                                                 : kPastByte;
  const uint8_t* src = at.src;
  uint8_t* dst = at.dst;
  ptrdiff_t budget = at.budget;
  bool taken = true;
  while (budget >= 0) {
    const Bytes<V> v = V::Load(src);
    // The runs go ahead of the kind test: a run's shape holds only
    // characters of this kind (the byte after five 3-byte ones, which may be
    // of any kind, is not taken), so its one test answers both.
    if constexpr (kLongest == 3) {
      // The run's fixed step goes into the cursors as a constant: carried
      // through `read`, its register copy would depend on the run's checks
      // in the core models we rank by (a move reads the zero register that
      // every compare writes), chaining every block to the one before.
      if (ConvertFiveThreeByte<V, kOrder>(dst, v) != 0) {
        src += kFiveThreeByteBytes;
        budget -= static_cast<ptrdiff_t>(kFiveThreeByteBytes);
        continue;
      }
    }
    if constexpr (kLongest == 4) {
      // As the 3-byte run: a constant step, not one carried through `read`.
      if (ConvertFourByteBlock<V, kOrder>(dst, v) != 0) {
        src += kFourByteBlockBytes;
        budget -= static_cast<ptrdiff_t>(kFourByteBlockBytes);
        continue;
      }
    }
    // Latin text has ASCII blocks between its accented ones: leaving at
    // each would cost a return, a dispatch and a call back, where taking it
    // here costs the one test that found it ASCII.
    if (!V::MaxIn8(v, kFirstLead, kPastLead)) {
      if (kLongest != 2 || !V::AllBelow8(v, kPastAscii)) break;
      const BlockCursor next = ConvertAsciiRun<V, kOrder>({src, dst, budget}, v);
      src = next.src;
      dst = next.dst;
      budget = next.budget;
      continue;
    }
    size_t read = 0;
    if (budget >= static_cast<ptrdiff_t>(kUtf8BlockBytes)) {
      const Bytes<V> next = V::Load(src + kUtf8BlockBytes);
      if (V::AllBelow8(next, kPastLead))
        read = ConvertDoubleBlock<V, kOrder, kLongest>(dst, v, next);
    }
    if (read == 0) read = ConvertBlock<V, kOrder, kLongest>(dst, v);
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

#undef PELKAM_BLOCK_INLINE
#undef PELKAM_SAVES_AT_ENTRY

}  // namespace utf8_to_utf16

// Converts whole, well-formed 16-byte blocks while they fit and returns at
// the first block it does not take, the cursors standing at a character
// boundary with everything before them converted.
template <class V, ByteOrder kOrder>
inline void ConvertUtf8ToUtf16Blocks(Cursors& c) {
  using namespace utf8_to_utf16;
  const uint8_t* src = c.src;
  uint8_t* dst = c.dst;
  ptrdiff_t budget = Utf8BlockBudget(c.left, c.room);
  while (budget >= 0) {
    const Bytes<V> v = V::Load(src);
    if (V::AllBelow8(v, kPastAscii)) {
      const BlockCursor next = ConvertAsciiRun<V, kOrder>({src, dst, budget}, v);
      src = next.src;
      dst = next.dst;
      budget = next.budget;
      continue;
    }
    // Tests against each limit, not one maximum compared with them: NEON
    // computes the maximum once for all of them anyway, and on SSE a
    // maximum is a chain that every branch below would wait for.
    const bool twoByte = V::AllBelow8(v, kThreeByteLead);
    const bool upToThree = V::AllBelow8(v, kFourByteLead);
    // A lone block of accents before ASCII, or of typographic quotes and
    // dashes before shorter characters, as in Latin text: entering a loop
    // of its own would cost more than the block itself.
    if (upToThree && budget >= static_cast<ptrdiff_t>(kUtf8BlockBytes)) {
      const Bytes<V> next = V::Load(src + kUtf8BlockBytes);
      if (twoByte ? V::AllBelow8(next, kPastAscii) : V::AllBelow8(next, kThreeByteLead)) {
        const size_t read =
            twoByte ? ConvertBlock<V, kOrder, 2>(dst, v) : ConvertBlock<V, kOrder, 3>(dst, v);
        if (read == 0) break;
        src += read;
        budget -= static_cast<ptrdiff_t>(read);
        continue;
      }
    }
    // Only this copy has its address taken, so the loop above keeps its
    // cursors in registers.
    BlockCursor at{src, dst, budget};
    const bool taken = twoByte     ? ConvertBlocksUpTo<V, kOrder, 2>(at)
                       : upToThree ? ConvertBlocksUpTo<V, kOrder, 3>(at)
                                   : ConvertBlocksUpTo<V, kOrder, 4>(at);
    src = at.src;
    dst = at.dst;
    budget = at.budget;
    if (!taken) break;
  }
  c.Advance(static_cast<size_t>(src - c.src), static_cast<size_t>(dst - c.dst));
}

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_BLOCKS_UTF8_TO_UTF16_BLOCKS_H
