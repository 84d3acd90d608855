// ConvertUtf16ToUtf8: UTF-16 of either byte order to UTF-8.
#ifndef PELKAM_CORE_UTF16_TO_UTF8_H
#define PELKAM_CORE_UTF16_TO_UTF8_H

#include <stddef.h>
#include <stdint.h>

#include "byte_order.h"
#include "cursors.h"
#include "path.h"
#include "result.h"
#include "short_text.h"
#include "unicode.h"

#if PELKAM_CHARSET_SIMD
#include "blocks/utf16_to_utf8_blocks.h"
#endif

namespace pelkam::charset {

// Writes cp (a scalar value) as `length` bytes of shortest-form UTF-8.
inline void WriteUtf8(uint8_t* dst, uint32_t cp, unsigned length) {
  switch (length) {
    case 1:
      dst[0] = static_cast<uint8_t>(cp);
      break;
    case 2:  // 110xxxxx 10xxxxxx
      dst[0] = static_cast<uint8_t>(0xC0 | cp >> 6);
      dst[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
    case 3:  // 1110xxxx 10xxxxxx 10xxxxxx
      dst[0] = static_cast<uint8_t>(0xE0 | cp >> 12);
      dst[1] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
      dst[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
    default:  // 11110xxx 10xxxxxx 10xxxxxx 10xxxxxx
      dst[0] = static_cast<uint8_t>(0xF0 | cp >> 18);
      dst[1] = static_cast<uint8_t>(0x80 | (cp >> 12 & 0x3F));
      dst[2] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
      dst[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
  }
}

// Converts the character at c.src, given c.left >= 2; kComplete when it did.
// The checks run in a fixed order: a unit must be whole, a high surrogate
// must have a whole unit behind it, the pair must be well-formed, and only
// then is the room tested.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline int32_t ConvertUtf16Character(Cursors& c) {
  uint32_t cp = LoadUnit<kOrder>(c.src);
  size_t read = kUnitBytes;
  if (IsHighSurrogate(cp)) {
    if (c.left < kPairBytes) return kNeedMore;
    const uint32_t low = LoadUnit<kOrder>(c.src + kUnitBytes);
    if (!IsLowSurrogate(low)) return kInvalid;  // `low` stays unconsumed
    cp = (cp << 10) + low - kPairOffset;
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
// A short call (c.left from 2 to kShortTextBytes): its ASCII head by words,
// then the character loop, all inline with the cursors in registers, or
// kToBlocks when more than a few characters are left. No character writes
// more than three bytes per unit it reads, so with room for three times the
// units no room check can fail, and the loop runs without any, on two
// pointers, with the checks of ConvertUtf16Character in the same order.
template <ByteOrder kOrder>
[[gnu::always_inline]] inline int32_t ConvertShortUtf16ToUtf8(Cursors& c) {
  const size_t units = c.left / kUnitBytes;
  const size_t whole = kUnitBytes * units;
  if (c.room >= 3 * units) {  // units <= 32: no overflow
    const uint8_t* src = c.src;
    uint8_t* dst = c.dst;
    // A lone byte at the end is half a unit.
    int32_t result = whole == c.left ? kComplete : kNeedMore;
    // Text that does not start with ASCII goes straight to the loop.
    size_t taken = 0;
    if (whole >= 2 * kUnitBytes && LoadUnit<kOrder>(src) <= kMaxOneByte) {
      taken = short_text::NarrowAsciiSpan<simd::Isa, kOrder>(src, dst, whole);
      if (taken == whole) {
        c.Advance(taken, taken / kUnitBytes);
        return result;
      }
      src += taken;
      dst += taken / kUnitBytes;
    }
    // (The blocks take pairs among other characters a block at a time at
    // best, so a rest that starts with one stays here.)
    if (whole - taken >= short_text::kUtf16LoopBytes && !IsSurrogate(LoadUnit<kOrder>(src)) &&
        !IsSurrogate(LoadUnit<kOrder>(src + kUnitBytes))) {
      c.Advance(taken, taken / kUnitBytes);
      return short_text::kToBlocks;
    }
    const uint8_t* const end = c.src + whole;
    // By class, the commonest first; each writes and steps by constants.
    while (src != end) {
      const uint32_t unit = LoadUnit<kOrder>(src);
      if (unit <= kMaxOneByte) {
        *dst = static_cast<uint8_t>(unit);
        src += kUnitBytes;
        dst += 1;
      } else if (unit <= kMaxTwoByte) {
        WriteUtf8(dst, unit, 2);
        src += kUnitBytes;
        dst += 2;
      } else if (!IsSurrogate(unit)) {
        WriteUtf8(dst, unit, 3);
        src += kUnitBytes;
        dst += 3;
      } else if (IsHighSurrogate(unit)) {
        if (end - src < static_cast<ptrdiff_t>(kPairBytes)) {
          result = kNeedMore;
          break;
        }
        const uint32_t low = LoadUnit<kOrder>(src + kUnitBytes);
        if (!IsLowSurrogate(low)) {
          result = kInvalid;
          break;
        }
        WriteUtf8(dst, (unit << 10) + low - kPairOffset, 4);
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
  // Short of room, rare in a short call: the blocks' character loop checks
  // the room for every character.
  return short_text::kToBlocks;
}

// What a call longer than a short one leaves to the character loop: a block
// the kernel has no shape for, which goes character by character up to its
// end (a pair that straddles the end is taken whole, so the next block
// starts on a character), the tail shorter than a block, and the exact stop
// at an error or at the end of the room.
template <ByteOrder kOrder>
inline int32_t ConvertLongUtf16ToUtf8(Cursors& c) {
  for (;;) {
    simd::ConvertUtf16ToUtf8Blocks<simd::Isa, kOrder>(c);
    // Short of a block (or of its room) the kernel has nothing more to
    // take; otherwise it stopped at a block it has no shape for.
    if (c.left < simd::kUtf16BlockBytes || c.room < simd::kUtf8BlockRoom) break;
    const uint8_t* const end = c.src + simd::kUtf16BlockBytes;
    do {
      const int32_t result = ConvertUtf16Character<kOrder>(c);
      if (result != kComplete) return result;
    } while (c.src < end);
  }
  while (c.left >= kUnitBytes) {
    const int32_t result = ConvertUtf16Character<kOrder>(c);
    if (result != kComplete) return result;
  }
  return c.left == 0 ? kComplete : kNeedMore;
}

// Out of line, so that a short call has the small frame of its own code.
template <ByteOrder kOrder>
[[gnu::noinline]] int32_t ConvertLongUtf16ToUtf8Call(const uint8_t** input, size_t* inputCount,
                                                     uint8_t** output, size_t* outputCount) {
  const CallerCursors caller(input, inputCount, output, outputCount);
  Cursors c = caller.Load();
  return caller.Store(c, ConvertLongUtf16ToUtf8<kOrder>(c));
}
#endif

// Converts until a character cannot be converted. Path::Scalar takes one
// character at a time: the reference every vector path must equal. With
// Path::Vector a short input goes to ConvertShortUtf16ToUtf8 and a longer one
// to the kernel, which takes the whole blocks it can, and the character
// loop, which finishes what it leaves. Both paths are the same in
// everything a caller can observe.
template <ByteOrder kOrder, Path kPath = Path::Vector>
inline int32_t ConvertUtf16ToUtf8Units(Cursors& c) {
#if PELKAM_CHARSET_SIMD
  if constexpr (kPath != Path::Scalar) {
    if (kPath == Path::Vector && c.left <= kShortTextBytes) {
      const int32_t result = ConvertShortUtf16ToUtf8<kOrder>(c);
      if (result != short_text::kToBlocks) return result;
    }
    return ConvertLongUtf16ToUtf8<kOrder>(c);
  }
#endif
  while (c.left >= kUnitBytes) {
    const int32_t result = ConvertUtf16Character<kOrder>(c);
    if (result != kComplete) return result;
  }
  return c.left == 0 ? kComplete : kNeedMore;  // a lone byte is half a unit
}

template <ByteOrder kOrder>
[[gnu::always_inline]] inline int32_t ConvertUtf16ToUtf8In(const uint8_t** input,
                                                           size_t* inputCount, uint8_t** output,
                                                           size_t* outputCount) {
#if PELKAM_CHARSET_SIMD
  if (*inputCount > kShortTextBytes) {
    return ConvertLongUtf16ToUtf8Call<kOrder>(input, inputCount, output, outputCount);
  }
#endif
  const CallerCursors caller(input, inputCount, output, outputCount);
  Cursors c = caller.Load();
#if PELKAM_CHARSET_SIMD
  const int32_t result = caller.Store(c, ConvertShortUtf16ToUtf8<kOrder>(c));
  if (result != short_text::kToBlocks) return result;
  return ConvertLongUtf16ToUtf8Call<kOrder>(input, inputCount, output, outputCount);
#else
  return caller.Store(c, ConvertUtf16ToUtf8Units<kOrder>(c));
#endif
}

inline int32_t ConvertUtf16ToUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                                  size_t* outputCount, ByteOrder order) {
  // Nothing but the count may be read for an input that holds no whole unit.
  const size_t count = *inputCount;
  if (count < kUnitBytes) return count == 0 ? kComplete : kNeedMore;
  return order == ByteOrder::BigEndian
             ? ConvertUtf16ToUtf8In<ByteOrder::BigEndian>(input, inputCount, output, outputCount)
             : ConvertUtf16ToUtf8In<ByteOrder::LittleEndian>(input, inputCount, output,
                                                             outputCount);
}

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_UTF16_TO_UTF8_H
