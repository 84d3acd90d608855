// SPDX-License-Identifier: MIT
// UTF-8 to UTF-16 of either byte order, optionally led by a byte-order
// mark: the direction Utf8ToUtf16 that Convert (convert.h) drives, and
// ConvertUtf8ToUtf16, the call the plug-ins export.
#ifndef PELKAM_CORE_UTF8_TO_UTF16_H
#define PELKAM_CORE_UTF8_TO_UTF16_H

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
#include "blocks/utf8_to_utf16_blocks.h"
#endif

namespace pelkam::charset {

struct Utf8ToUtf16 {
  static constexpr size_t kMinInput = 1;

  // Completeness, then well-formedness, then room: an ill-formed character
  // is refused even when the output is full. With kMark it goes behind a
  // byte-order mark: both are written together or not at all.
  template <ByteOrder kOrder, bool kMark = false>
  [[gnu::always_inline]] static int32_t Character(Cursors& c) {
    constexpr unsigned kMarkBytes = kMark ? kUnitBytes : 0;
    // ASCII, the common case, needs nothing but the room. Tested as the
    // sign bit, so that the step inlined whole still takes one bit-test
    // branch (lead <= kMaxOneByte there becomes a compare and a branch).
    const uint32_t lead = c.src[0];
    if (static_cast<int8_t>(lead) >= 0) {
      if (c.room < kMarkBytes + kUnitBytes) return kNeedMore;
      if constexpr (kMark) StoreUnit<kOrder>(c.dst, kByteOrderMark);
      StoreUnit<kOrder>(c.dst + kMarkBytes, lead);
      c.Advance(1, kMarkBytes + kUnitBytes);
      return kComplete;
    }
    const DecodedUtf8 d = DecodeUtf8(c.src, c.left);
    if (d.status != kComplete) return d.status;
    const unsigned written = kMarkBytes + Utf16Bytes(d.cp);
    if (c.room < written) return kNeedMore;
    if constexpr (kMark) StoreUnit<kOrder>(c.dst, kByteOrderMark);
    WriteUtf16<kOrder>(c.dst + kMarkBytes, d.cp);
    c.Advance(d.length, written);
    return kComplete;
  }

#if PELKAM_CHARSET_SIMD
  static constexpr size_t kBlockBytes = simd::kUtf8BlockBytes;
  static constexpr size_t kBlockRoom = simd::kUtf16BlockRoom;

  template <ByteOrder kOrder>
  [[gnu::always_inline]] static void Blocks(Cursors& c) {
    simd::ConvertUtf8ToUtf16Blocks<simd::Isa, kOrder>(c);
  }

  // A short call's ASCII head, by words, with the cursors in registers;
  // the rest goes to ShortRest, or to the blocks when they are faster for
  // it or the room is short. No character writes more than two bytes per
  // byte it reads, so with room for twice the input ShortRest needs no room
  // check.
  template <ByteOrder kOrder>
  [[gnu::always_inline]] static short_text::Step Short(Cursors& c) {
    using short_text::Step;
    // Short of room, rare in a short call: the blocks' character loop
    // checks the room for every character.
    if (c.room / kUnitBytes < c.left) return Step::kBlocks;
    const size_t taken = short_text::WidenAsciiSpan<simd::Isa, kOrder>(c.src, c.dst, c.left);
    c.Advance(taken, kUnitBytes * taken);
    if (c.left == 0) return Step::kFinished;
    // Only 3-byte text (CJK) goes faster by the blocks; two 3-byte leads in
    // a row tell it.
    if (c.left >= short_text::kUtf8LoopBytes && IsThreeByteLead(c.src[0]) &&
        IsThreeByteLead(c.src[3])) {
      return Step::kBlocks;
    }
    return Step::kCharacters;
  }

  // The rest of a short call, character by character on two pointers,
  // given room for twice its bytes.
  template <ByteOrder kOrder>
  [[gnu::always_inline]] static int32_t ShortRest(Cursors& c) {
    const uint8_t* src = c.src;
    uint8_t* dst = c.dst;
    const uint8_t* const end = c.src + c.left;
    int32_t result = kComplete;
    // ASCII, then well-formed 2-, 3- and 4-byte characters by their word
    // steps; anything else, errors included, goes through DecodeUtf8.
    while (src != end) {
      const uint32_t lead = src[0];
      // The sign bit, as in Character: one bit-test branch per character.
      if (static_cast<int8_t>(lead) >= 0) {
        StoreUnit<kOrder>(dst, lead);
        src += 1;
        dst += kUnitBytes;
        continue;
      }
      const ptrdiff_t left = end - src;
      uint32_t cp;
      if (lead < kThreeByteLead) {
        if (lead >= kShortestTwoByteLead && left >= 2 && DecodeTwoByteWord(src, lead, cp)) {
          StoreUnit<kOrder>(dst, cp);
          src += 2;
          dst += kUnitBytes;
          continue;
        }
      } else if (lead < kFourByteLead) {
        if (left >= 3 && DecodeThreeByteWord(src, lead, cp)) {
          StoreUnit<kOrder>(dst, cp);
          src += 3;
          dst += kUnitBytes;
          continue;
        }
      } else if (lead < kPastFourByteLead && left >= 4 && DecodeFourByteWord(src, lead, cp)) {
        WriteUtf16<kOrder>(dst, cp);
        src += 4;
        dst += kPairBytes;
        continue;
      }
      const DecodedUtf8 d = DecodeUtf8(src, static_cast<size_t>(left));
      if (d.status != kComplete) {
        result = d.status;
        break;
      }
      WriteUtf16<kOrder>(dst, d.cp);
      src += d.length;
      dst += Utf16Bytes(d.cp);
    }
    c.room -= static_cast<size_t>(dst - c.dst);
    c.src = src;
    c.left = static_cast<size_t>(end - src);
    c.dst = dst;
    return result;
  }

 private:
  static constexpr bool IsThreeByteLead(uint32_t byte) { return (byte & 0xF0) == kThreeByteLead; }
#endif
};

inline int32_t ConvertUtf8ToUtf16(const uint8_t** input, size_t* inputCount, uint8_t** output,
                                  size_t* outputCount, ByteOrder order, bool leadWithMark) {
  using enum ByteOrder;
  if (order == BigEndian) {
    return leadWithMark ? Convert<Utf8ToUtf16, BigEndian, Path::Vector, true>(input, inputCount,
                                                                              output, outputCount)
                        : Convert<Utf8ToUtf16, BigEndian>(input, inputCount, output, outputCount);
  }
  return leadWithMark ? Convert<Utf8ToUtf16, LittleEndian, Path::Vector, true>(input, inputCount,
                                                                               output, outputCount)
                      : Convert<Utf8ToUtf16, LittleEndian>(input, inputCount, output, outputCount);
}

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_UTF8_TO_UTF16_H
