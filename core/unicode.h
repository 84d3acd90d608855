// SPDX-License-Identifier: MIT
// Unicode constants and classifications shared by both conversion routines.
#ifndef PELKAM_CORE_UNICODE_H
#define PELKAM_CORE_UNICODE_H

#include <stdint.h>

#include "byte_order.h"

namespace pelkam::charset {

inline constexpr uint32_t kSurrogateClassMask = 0xFC00;
inline constexpr uint32_t kHighSurrogateMin = 0xD800;
inline constexpr uint32_t kLowSurrogateMin = 0xDC00;
inline constexpr uint32_t kSurrogateMax = 0xDFFF;
inline constexpr uint32_t kSupplementaryMin = 0x10000;
inline constexpr uint32_t kMaxCodePoint = 0x10FFFF;
inline constexpr uint32_t kByteOrderMark = 0xFEFF;
// (high << 10) + low - kPairOffset is the code point of a surrogate pair:
// 0x10000 - (0xD800 << 10) - 0xDC00, folded into one constant.
inline constexpr uint32_t kPairOffset = 0x35FDC00;

inline constexpr uint32_t kMaxOneByte = 0x7F;
inline constexpr uint32_t kMaxTwoByte = 0x7FF;
inline constexpr uint32_t kMaxThreeByte = 0xFFFF;

inline constexpr bool IsHighSurrogate(uint32_t unit) {
  return (unit & kSurrogateClassMask) == kHighSurrogateMin;
}
inline constexpr bool IsLowSurrogate(uint32_t unit) {
  return (unit & kSurrogateClassMask) == kLowSurrogateMin;
}
inline constexpr bool IsSurrogate(uint32_t cp) {
  return cp >= kHighSurrogateMin && cp <= kSurrogateMax;
}
// 10xxxxxx
inline constexpr bool IsContinuation(uint32_t byte) { return (byte & 0xC0) == 0x80; }

inline constexpr unsigned Utf8Length(uint32_t cp) {
  return cp <= kMaxOneByte ? 1 : cp <= kMaxTwoByte ? 2 : cp <= kMaxThreeByte ? 3 : 4;
}

// How many bytes a lead announces by its form (110xxxxx 2, 1110xxxx 3,
// 11110xxx 4, ASCII 1); 0 for a byte that can lead nothing: a continuation
// byte, or F8..FF. C0, C1 and F5..F7 announce lengths that no well-formed
// character has.
inline constexpr unsigned Utf8LengthOfLead(uint32_t lead) {
  return lead <= kMaxOneByte     ? 1
         : (lead & 0xE0) == 0xC0 ? 2
         : (lead & 0xF0) == 0xE0 ? 3
         : (lead & 0xF8) == 0xF0 ? 4
                                 : 0;
}

inline constexpr unsigned Utf16Bytes(uint32_t cp) {
  return cp < kSupplementaryMin ? kUnitBytes : kPairBytes;
}

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_UNICODE_H
