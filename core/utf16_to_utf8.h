// ConvertUtf16ToUtf8: UTF-16 of either byte order to UTF-8.
#ifndef PELKAM_CORE_UTF16_TO_UTF8_H
#define PELKAM_CORE_UTF16_TO_UTF8_H

#include <stddef.h>
#include <stdint.h>

#include "byte_order.h"
#include "cursors.h"
#include "path.h"
#include "result.h"
#include "unicode.h"

#if PELKAM_CHARSET_SIMD
#include "simd/utf16_to_utf8_blocks.h"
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

// Converts until a character cannot be converted. Path::Scalar takes one
// character at a time: the reference every vector path must equal. With
// Path::Vector the kernel takes the whole blocks it can, and this loop
// finishes what it leaves: a block it has no shape for, which goes
// character by character up to its end (a pair that straddles the end is
// taken whole, so the next block starts on a character), the tail shorter
// than a block, and the exact stop at an error or at the end of the room.
// Both paths are the same in everything a caller can observe.
template <ByteOrder kOrder, Path kPath = Path::Vector>
inline int32_t ConvertUtf16ToUtf8Units(Cursors& c) {
#if PELKAM_CHARSET_SIMD
  if constexpr (kPath == Path::Vector) {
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
  }
#endif
  while (c.left >= kUnitBytes) {
    const int32_t result = ConvertUtf16Character<kOrder>(c);
    if (result != kComplete) return result;
  }
  return c.left == 0 ? kComplete : kNeedMore;  // a lone byte is half a unit
}

inline int32_t ConvertUtf16ToUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                                  size_t* outputCount, ByteOrder order) {
  // Nothing but the count may be read for an input that holds no whole unit.
  const size_t count = *inputCount;
  if (count < kUnitBytes) return count == 0 ? kComplete : kNeedMore;

  const CallerCursors caller(input, inputCount, output, outputCount);
  Cursors c = caller.Load();
  const int32_t result = order == ByteOrder::BigEndian
                             ? ConvertUtf16ToUtf8Units<ByteOrder::BigEndian>(c)
                             : ConvertUtf16ToUtf8Units<ByteOrder::LittleEndian>(c);
  return caller.Store(c, result);
}

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_UTF16_TO_UTF8_H
