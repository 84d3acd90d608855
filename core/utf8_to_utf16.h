// ConvertUtf8ToUtf16: UTF-8 to UTF-16 of either byte order, optionally led
// by a byte-order mark.
#ifndef PELKAM_CORE_UTF8_TO_UTF16_H
#define PELKAM_CORE_UTF8_TO_UTF16_H

#include <stddef.h>
#include <stdint.h>

#include "byte_order.h"
#include "cursors.h"
#include "path.h"
#include "result.h"
#include "short_text.h"
#include "unicode.h"

#if PELKAM_CHARSET_SIMD
#include "blocks/utf8_to_utf16_blocks.h"
#endif

namespace pelkam::charset {

struct DecodedUtf8 {
  int32_t status;  // kComplete when cp and length hold a character
  uint32_t cp;
  unsigned length;
};

// Decodes the character at src, given left >= 1 bytes. Completeness is
// judged from the lead byte alone, before any later byte is looked at: E2 41
// at the end of the input needs more, although it could never be completed.
// C0, C1 and F5..F7 are leads whose every completion is out of range, so
// they too need more input before they are refused.
[[gnu::always_inline]] inline DecodedUtf8 DecodeUtf8(const uint8_t* src, size_t left) {
  const uint32_t lead = src[0];
  if (lead <= kMaxOneByte) return {kComplete, lead, 1};

  if ((lead & 0xE0) == 0xC0) {  // 110xxxxx
    if (left < 2) return {kNeedMore, 0, 0};
    const uint32_t b1 = src[1];
    if (!IsContinuation(b1) || lead < 0xC2) return {kInvalid, 0, 0};
    return {kComplete, (lead & 0x1F) << 6 | (b1 & 0x3F), 2};
  }
  if ((lead & 0xF0) == 0xE0) {  // 1110xxxx
    if (left < 3) return {kNeedMore, 0, 0};
    const uint32_t b1 = src[1];
    const uint32_t b2 = src[2];
    if (!IsContinuation(b1) || !IsContinuation(b2)) return {kInvalid, 0, 0};
    const uint32_t cp = (lead & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
    if (cp <= kMaxTwoByte || IsSurrogate(cp)) return {kInvalid, 0, 0};
    return {kComplete, cp, 3};
  }
  if ((lead & 0xF8) == 0xF0) {  // 11110xxx
    if (left < 4) return {kNeedMore, 0, 0};
    const uint32_t b1 = src[1];
    const uint32_t b2 = src[2];
    const uint32_t b3 = src[3];
    if (!IsContinuation(b1) || !IsContinuation(b2) || !IsContinuation(b3)) {
      return {kInvalid, 0, 0};
    }
    const uint32_t cp = (lead & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F);
    if (cp < kSupplementaryMin || cp > kMaxCodePoint) return {kInvalid, 0, 0};
    return {kComplete, cp, 4};
  }
  return {kInvalid, 0, 0};  // a continuation byte, or F8..FF: never a lead
}

template <ByteOrder kOrder>
inline void WriteUtf16(uint8_t* dst, uint32_t cp) {
  if (cp < kSupplementaryMin) {
    StoreUnit<kOrder>(dst, cp);
  } else {
    const uint32_t offset = cp - kSupplementaryMin;
    StoreUnit<kOrder>(dst, kHighSurrogateMin + (offset >> 10));
    StoreUnit<kOrder>(dst + kUnitBytes, kLowSurrogateMin + (offset & 0x3FF));
  }
}

// Converts the one character at the cursors. Completeness, then
// well-formedness, then room: an ill-formed character is refused even when
// the output is full. With kMark, the first character of a call, it goes
// behind a byte-order mark: both are written together or not at all.
template <ByteOrder kOrder, bool kMark = false>
inline int32_t ConvertOneUtf8(Cursors& c) {
  constexpr unsigned kMarkBytes = kMark ? kUnitBytes : 0;
  // ASCII, the common case, needs nothing but the room.
  const uint32_t lead = c.src[0];
  if (lead <= kMaxOneByte) {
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
// A short call (c.left up to kShortTextBytes): its ASCII head by words, then
// the character loop, all inline with the cursors in registers, or kToBlocks
// when more than a few characters are left. No character writes more than
// two bytes per byte it reads, so with room for twice the input no room
// check can fail, and the loop runs without any, on two pointers.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline int32_t ConvertShortUtf8ToUtf16(Cursors& c) {
  if (c.room / kUnitBytes >= c.left) {
    const uint8_t* src = c.src;
    uint8_t* dst = c.dst;
    // Text that does not start with ASCII goes straight to the loop.
    size_t taken = 0;
    if (c.left >= 4 && src[0] <= kMaxOneByte) {
      taken = short_text::WidenAsciiSpan<simd::Isa, kOrder>(src, dst, c.left);
      if (taken == c.left) {
        c.Advance(taken, kUnitBytes * taken);
        return kComplete;
      }
      src += taken;
      dst += kUnitBytes * taken;
    }
    // Only 3-byte text (CJK) goes faster by the blocks; two 3-byte leads in
    // a row tell it.
    if (c.left - taken >= short_text::kUtf8LoopBytes && (src[0] & 0xF0) == 0xE0 &&
        (src[3] & 0xF0) == 0xE0) {
      c.Advance(taken, kUnitBytes * taken);
      return short_text::kToBlocks;
    }
    const uint8_t* const end = c.src + c.left;
    int32_t result = kComplete;
    // ASCII, then well-formed 2-, 3- and 4-byte characters by their own
    // steps; anything else, errors included, goes through DecodeUtf8.
    while (src != end) {
      const uint32_t lead = src[0];
      if (lead <= kMaxOneByte) {
        StoreUnit<kOrder>(dst, lead);
        src += 1;
        dst += kUnitBytes;
        continue;
      }
      // Each character in one load, or the lead and one load. The tests are
      // written with masks that aarch64 takes as immediates (10xxxxxx in
      // every byte: x ^ 0x80..80 & 0xC0..C0 is zero), so the loop holds no
      // constant in a register and a short call keeps a leaf frame.
      const ptrdiff_t left = end - src;
      if (lead < 0xE0) {
        if (lead >= 0xC2 && left >= 2) {
          uint16_t w;
          __builtin_memcpy(&w, src, 2);
          if ((w & 0xC000) == 0x8000) {
            StoreUnit<kOrder>(dst, (lead & 0x1F) << 6 | (w >> 8 & 0x3F));
            src += 2;
            dst += kUnitBytes;
            continue;
          }
        }
      } else if (lead < 0xF0) {
        if (left >= 3) {
          uint16_t tail;
          __builtin_memcpy(&tail, src + 1, 2);
          // The lead's bits 7-6 read 11, so a well-formed one leaves 0x40.
          const uint32_t w = lead | uint32_t{tail} << 8 | 0x80000000;
          if (((w ^ 0x80808080) & 0xC0C0C0C0) == 0x40) {
            const uint32_t cp = (lead & 0x0F) << 12 | (w >> 2 & 0xFC0) | (w >> 16 & 0x3F);
            if (cp > kMaxTwoByte && cp >> 11 != kHighSurrogateMin >> 11) {
              StoreUnit<kOrder>(dst, cp);
              src += 3;
              dst += kUnitBytes;
              continue;
            }
          }
        }
      } else if (lead < 0xF8 && left >= 4) {  // F8..FF lead nothing
        const uint32_t w = short_text::Load4(src);
        if (((w ^ 0x80808080) & 0xC0C0C0C0) == 0x40) {
          const uint32_t cp = (lead & 0x07) << 18 | (w >> 8 & 0x3F) << 12 | (w >> 16 & 0x3F) << 6 |
                              (w >> 24 & 0x3F);
          if ((cp - kSupplementaryMin) >> 20 == 0) {  // 0x10000..0x10FFFF
            WriteUtf16<kOrder>(dst, cp);
            src += 4;
            dst += kPairBytes;
            continue;
          }
        }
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
    c.Advance(static_cast<size_t>(src - c.src), static_cast<size_t>(dst - c.dst));
    return result;
  }
  // Short of room, rare in a short call: the blocks' character loop checks
  // the room for every character.
  return short_text::kToBlocks;
}

// What a call longer than a short one leaves to the character loop: a block
// the kernel does not take, which goes character by character up to its end
// (a character that straddles the end is taken whole), the tail shorter than
// a block, and the exact place and kind of any stop.
template <ByteOrder kOrder>
inline int32_t ConvertLongUtf8ToUtf16(Cursors& c) {
  for (;;) {
    simd::ConvertUtf8ToUtf16Blocks<simd::Isa, kOrder>(c);
    // The block the kernel did not take (or had no room for), or the
    // tail shorter than a block; then back to the kernel.
    const size_t resume = c.left > simd::kUtf8BlockBytes ? c.left - simd::kUtf8BlockBytes : 0;
    while (c.left > resume) {
      const int32_t result = ConvertOneUtf8<kOrder>(c);
      if (result != kComplete) return result;
    }
    if (c.left == 0) return kComplete;
  }
}

// Out of line, so that a short call has the small frame of its own code.
template <ByteOrder kOrder>
[[gnu::noinline]] int32_t ConvertLongUtf8ToUtf16Call(const uint8_t** input, size_t* inputCount,
                                                     uint8_t** output, size_t* outputCount,
                                                     bool leadWithMark) {
  const CallerCursors caller(input, inputCount, output, outputCount);
  Cursors c = caller.Load();
  if (leadWithMark) {
    const int32_t first = ConvertOneUtf8<kOrder, true>(c);
    if (first != kComplete) return caller.Store(c, first);
  }
  return caller.Store(c, ConvertLongUtf8ToUtf16<kOrder>(c));
}
#endif

// Converts until a character cannot be converted, the first behind a
// byte-order mark if leadWithMark (given c.left >= 1). Path::Scalar takes
// one character at a time: the reference every vector path must equal.
// With Path::Vector a short input goes to ConvertShortUtf8ToUtf16 and a
// longer one to the kernel, which takes the whole blocks it can, and the
// character loop, which finishes what it leaves. Both paths are the same in
// everything a caller can observe.
template <ByteOrder kOrder, Path kPath = Path::Vector>
inline int32_t ConvertUtf8ToUtf16Units(Cursors& c, bool leadWithMark) {
  if (leadWithMark) {
    const int32_t first = ConvertOneUtf8<kOrder, true>(c);
    if (first != kComplete) return first;
  }
#if PELKAM_CHARSET_SIMD
  if constexpr (kPath != Path::Scalar) {
    if (kPath == Path::Vector && c.left <= kShortTextBytes) {
      const int32_t result = ConvertShortUtf8ToUtf16<kOrder>(c);
      if (result != short_text::kToBlocks) return result;
    }
    return ConvertLongUtf8ToUtf16<kOrder>(c);
  }
#endif
  while (c.left != 0) {
    const int32_t result = ConvertOneUtf8<kOrder>(c);
    if (result != kComplete) return result;
  }
  return kComplete;
}

template <ByteOrder kOrder>
[[gnu::always_inline]] inline int32_t ConvertUtf8ToUtf16In(const uint8_t** input,
                                                           size_t* inputCount, uint8_t** output,
                                                           size_t* outputCount, bool leadWithMark) {
#if PELKAM_CHARSET_SIMD
  if (*inputCount > kShortTextBytes) {
    return ConvertLongUtf8ToUtf16Call<kOrder>(input, inputCount, output, outputCount, leadWithMark);
  }
#endif
  const CallerCursors caller(input, inputCount, output, outputCount);
  Cursors c = caller.Load();
#if PELKAM_CHARSET_SIMD
  if (leadWithMark) {
    const int32_t first = ConvertOneUtf8<kOrder, true>(c);
    if (first != kComplete) return caller.Store(c, first);
  }
  const int32_t result = caller.Store(c, ConvertShortUtf8ToUtf16<kOrder>(c));
  if (result != short_text::kToBlocks) return result;
  return ConvertLongUtf8ToUtf16Call<kOrder>(input, inputCount, output, outputCount, false);
#else
  return caller.Store(c, ConvertUtf8ToUtf16Units<kOrder>(c, leadWithMark));
#endif
}

inline int32_t ConvertUtf8ToUtf16(const uint8_t** input, size_t* inputCount, uint8_t** output,
                                  size_t* outputCount, ByteOrder order, bool leadWithMark) {
  // An empty input touches nothing else, and so writes no mark either.
  if (*inputCount == 0) return kComplete;
  return order == ByteOrder::BigEndian ? ConvertUtf8ToUtf16In<ByteOrder::BigEndian>(
                                             input, inputCount, output, outputCount, leadWithMark)
                                       : ConvertUtf8ToUtf16In<ByteOrder::LittleEndian>(
                                             input, inputCount, output, outputCount, leadWithMark);
}

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_UTF8_TO_UTF16_H
