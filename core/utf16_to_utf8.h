// SPDX-License-Identifier: MIT
// UTF-16 of either byte order to UTF-8: the direction Utf16ToUtf8 that
// Convert (convert.h) drives, and ConvertUtf16ToUtf8, the call the
// plug-ins export.
#ifndef PELKAM_CORE_UTF16_TO_UTF8_H
#define PELKAM_CORE_UTF16_TO_UTF8_H

#include <stddef.h>
#include <stdint.h>

#include "byte_order.h"
#include "convert.h"
#include "cursors.h"
#include "result.h"
#include "short_text.h"
#include "unicode.h"
#include "utf16_codec.h"
#include "utf8_codec.h"

#if PELKAM_CHARSET_SIMD
#include "blocks/utf16_to_utf8_blocks.h"
#endif

namespace pelkam::charset {

struct Utf16ToUtf8 {
  static constexpr size_t kMinInput = kUnitBytes;

  // The checks run in a fixed order: a unit must be whole, a high surrogate
  // must have a whole unit behind it, the pair must be well-formed, and only
  // then is the room tested.
  template <ByteOrder kOrder>
  [[gnu::always_inline]] static int32_t Character(Cursors& c) {
    uint32_t cp = LoadUnit<kOrder>(c.src);
    size_t read = kUnitBytes;
    if (IsHighSurrogate(cp)) {
      if (c.left < kPairBytes) return kNeedMore;
      const uint32_t low = LoadUnit<kOrder>(c.src + kUnitBytes);
      if (!IsLowSurrogate(low)) return kInvalid;  // `low` stays unconsumed
      cp = PairCodePoint(cp, low);
      read = kPairBytes;
    } else if (IsLowSurrogate(cp)) {
      return kInvalid;
    }
    const unsigned length = Utf8Length(cp);
    if (c.room < length) return kNeedMore;
    WriteUtf8(c.dst, cp, length);
    c.Advance(read, length);
    return kComplete;
  }

#if PELKAM_CHARSET_SIMD
  static constexpr size_t kBlockBytes = simd::kUtf16BlockBytes;
  static constexpr size_t kBlockRoom = simd::kUtf8BlockRoom;

  template <ByteOrder kOrder>
  [[gnu::always_inline]] static void Blocks(Cursors& c) {
    simd::ConvertUtf16ToUtf8Blocks<simd::Isa, kOrder>(c);
  }

  // A short call's ASCII head, by words, with the cursors in registers;
  // the rest goes to ShortRest, or to the blocks when they are faster for
  // it or the room is short. No character writes more than three bytes per
  // unit it reads, so with room for three times the units ShortRest needs
  // no room check.
  template <ByteOrder kOrder>
  [[gnu::always_inline]] static short_text::Step Short(Cursors& c) {
    using short_text::Step;
    const size_t units = c.left / kUnitBytes;
    const size_t whole = kUnitBytes * units;
    // Short of room, rare in a short call: the blocks' character loop
    // checks the room for every character.
    // (left + left / 2 is three bytes a unit, one more with a lone byte.)
    if (c.room < c.left + c.left / 2) return Step::kBlocks;
    // Tried on any text: a span that fails costs a few instructions, and a
    // call runs the same branches whatever its text starts with.
    const size_t taken = short_text::NarrowAsciiSpan<simd::Isa, kOrder>(c.src, c.dst, whole);
    c.Advance(taken, taken / kUnitBytes);
    if (taken == whole) return Step::kFinished;
    // (The blocks take pairs among other characters a block at a time at
    // best, so a rest that starts with one stays here.)
    if (c.left >= short_text::kUtf16LoopBytes && TakenByBlocks<kOrder>(c.src)) {
      return Step::kBlocks;
    }
    return Step::kCharacters;
  }

  // The rest of a short call, character by character on two pointers,
  // given room for three bytes per unit, with the checks of Character in
  // the same order.
  template <ByteOrder kOrder>
  [[gnu::always_inline]] static int32_t ShortRest(Cursors& c) {
    const uint8_t* src = c.src;
    uint8_t* dst = c.dst;
    const uint8_t* const end = c.src + (c.left & ~size_t{1});
    // A lone byte at the end is half a unit.
    int32_t result = (c.left & 1) == 0 ? kComplete : kNeedMore;
    // By class, the commonest first; each writes and steps by constants.
    // Surrogates are told by the unit's top bits and a pair's code point
    // put together from its halves' bits, which needs no constant in a
    // register (three of them made the loop save registers on the stack).
    while (src != end) {
      const uint32_t unit = LoadUnit<kOrder>(src);
      if (unit <= kMaxOneByte) {
        WriteUtf8(dst, unit, 1);
        src += kUnitBytes;
        dst += 1;
      } else if (unit <= kMaxTwoByte) {
        WriteUtf8(dst, unit, 2);
        src += kUnitBytes;
        dst += 2;
      } else if (unit >> kSurrogateShift != kSurrogateTop) {
        WriteUtf8(dst, unit, 3);
        src += kUnitBytes;
        dst += 3;
      } else if (unit >> kHalfShift == kHighTop) {
        if (end - src < static_cast<ptrdiff_t>(kPairBytes)) {
          result = kNeedMore;
          break;
        }
        const uint32_t low = LoadUnit<kOrder>(src + kUnitBytes);
        if (low >> kHalfShift != kLowTop) {
          result = kInvalid;
          break;
        }
        const uint32_t cp =
            ((unit & kHalfBits) << kHalfShift | (low & kHalfBits)) + kSupplementaryMin;
        WriteUtf8(dst, cp, 4);
        src += kPairBytes;
        dst += 4;
      } else {
        result = kInvalid;  // a low surrogate without a high one
        break;
      }
    }
    c.Advance(static_cast<size_t>(src - c.src), static_cast<size_t>(dst - c.dst));
    return result;
  }

 private:
  // The top bits that tell a surrogate (D800-DFFF) and each half of one,
  // and the bits of the code point each half carries.
  static constexpr unsigned kSurrogateShift = 11;
  static constexpr uint32_t kSurrogateTop = kHighSurrogateMin >> kSurrogateShift;
  static constexpr unsigned kHalfShift = 10;
  static constexpr uint32_t kHighTop = kHighSurrogateMin >> kHalfShift;
  static constexpr uint32_t kLowTop = kLowSurrogateMin >> kHalfShift;
  static constexpr uint32_t kHalfBits = (1u << kHalfShift) - 1;

  // Whether the blocks take the rest of a short call: two units that are
  // not surrogates lead it.
  template <ByteOrder kOrder>
  [[gnu::always_inline]] static bool TakenByBlocks(const uint8_t* src) {
    return !IsSurrogate(LoadUnit<kOrder>(src)) && !IsSurrogate(LoadUnit<kOrder>(src + kUnitBytes));
  }
#endif
};

inline int32_t ConvertUtf16ToUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                                  size_t* outputCount, ByteOrder order) {
  return order == ByteOrder::BigEndian
             ? Convert<Utf16ToUtf8, ByteOrder::BigEndian>(input, inputCount, output, outputCount)
             : Convert<Utf16ToUtf8, ByteOrder::LittleEndian>(input, inputCount, output,
                                                             outputCount);
}

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_UTF16_TO_UTF8_H
