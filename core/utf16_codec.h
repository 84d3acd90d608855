// SPDX-License-Identifier: MIT
// UTF-16, one character at a time: a surrogate pair's code point, and the
// writer of a scalar value as one unit or a pair, in either byte order.
#ifndef PELKAM_CORE_UTF16_CODEC_H
#define PELKAM_CORE_UTF16_CODEC_H

#include <stdint.h>

#include "byte_order.h"
#include "unicode.h"

namespace pelkam::charset {

// Bits of a code point that a low surrogate carries.
inline constexpr uint32_t kLowSurrogateBits = 0x3FF;

// The code point of a high and a low surrogate.
inline constexpr uint32_t PairCodePoint(uint32_t high, uint32_t low) {
  return (high << 10) + low - kPairOffset;
}

template <ByteOrder kOrder>
inline void WriteUtf16(uint8_t* dst, uint32_t cp) {
  if (cp < kSupplementaryMin) {
    StoreUnit<kOrder>(dst, cp);
  } else {
    const uint32_t offset = cp - kSupplementaryMin;
    StoreUnit<kOrder>(dst, kHighSurrogateMin + (offset >> 10));
    StoreUnit<kOrder>(dst + kUnitBytes, kLowSurrogateMin + (offset & kLowSurrogateBits));
  }
}

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_UTF16_CODEC_H
