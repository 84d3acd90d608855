// SPDX-License-Identifier: MIT
// UTF-8, one character at a time: the decoder that judges every sequence,
// the word steps that decode well-formed ones from one load, and the writer.
#ifndef PELKAM_CORE_UTF8_CODEC_H
#define PELKAM_CORE_UTF8_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "result.h"
#include "unicode.h"

namespace pelkam::charset {

// The smallest leads of the 2-, 3- and 4-byte forms, and the first byte
// that leads nothing (C0, C1 and F5..F7 lead only out-of-range forms).
inline constexpr uint32_t kTwoByteLead = 0xC0;
inline constexpr uint32_t kShortestTwoByteLead = 0xC2;
inline constexpr uint32_t kThreeByteLead = 0xE0;
inline constexpr uint32_t kFourByteLead = 0xF0;
inline constexpr uint32_t kPastFourByteLead = 0xF8;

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

  if ((lead & 0xE0) == kTwoByteLead) {  // 110xxxxx
    if (left < 2) return {kNeedMore, 0, 0};
    const uint32_t b1 = src[1];
    if (!IsContinuation(b1) || lead < kShortestTwoByteLead) return {kInvalid, 0, 0};
    return {kComplete, (lead & 0x1F) << 6 | (b1 & 0x3F), 2};
  }
  if ((lead & 0xF0) == kThreeByteLead) {  // 1110xxxx
    if (left < 3) return {kNeedMore, 0, 0};
    const uint32_t b1 = src[1];
    const uint32_t b2 = src[2];
    if (!IsContinuation(b1) || !IsContinuation(b2)) return {kInvalid, 0, 0};
    const uint32_t cp = (lead & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
    if (cp <= kMaxTwoByte || IsSurrogate(cp)) return {kInvalid, 0, 0};
    return {kComplete, cp, 3};
  }
  if ((lead & 0xF8) == kFourByteLead) {  // 11110xxx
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

// The word steps: each decodes one well-formed character of its length from
// the lead and one load, given the bytes are there, and returns false for
// anything else, which DecodeUtf8 then judges. Their tests use masks that
// aarch64 takes as immediates (10xxxxxx in every byte: x ^ 0x80..80 &
// 0xC0..C0 is zero), so a loop of them holds no constant in a register.

// Given a lead from C2 up and below E0, and two bytes at src.
[[gnu::always_inline]] inline bool DecodeTwoByteWord(const uint8_t* src, uint32_t lead,
                                                     uint32_t& cp) {
  uint16_t w;
  __builtin_memcpy(&w, src, 2);
  if ((w & 0xC000) != 0x8000) return false;
  cp = (lead & 0x1F) << 6 | (w >> 8 & 0x3F);
  return true;
}

// Given a lead from E0 up and below F0, and three bytes at src.
[[gnu::always_inline]] inline bool DecodeThreeByteWord(const uint8_t* src, uint32_t lead,
                                                       uint32_t& cp) {
  uint16_t tail;
  __builtin_memcpy(&tail, src + 1, 2);
  // The lead's bits 7-6 read 11, so a well-formed one leaves 0x40.
  const uint32_t w = lead | uint32_t{tail} << 8 | 0x80000000;
  if (((w ^ 0x80808080) & 0xC0C0C0C0) != 0x40) return false;
  cp = (lead & 0x0F) << 12 | (w >> 2 & 0xFC0) | (w >> 16 & 0x3F);
  return cp > kMaxTwoByte && cp >> 11 != kHighSurrogateMin >> 11;
}

// Given a lead from F0 up and below F8, and four bytes at src.
[[gnu::always_inline]] inline bool DecodeFourByteWord(const uint8_t* src, uint32_t lead,
                                                      uint32_t& cp) {
  uint32_t w;
  __builtin_memcpy(&w, src, 4);
  if (((w ^ 0x80808080) & 0xC0C0C0C0) != 0x40) return false;
  cp = (lead & 0x07) << 18 | (w >> 8 & 0x3F) << 12 | (w >> 16 & 0x3F) << 6 | (w >> 24 & 0x3F);
  return (cp - kSupplementaryMin) >> 20 == 0;  // 0x10000..0x10FFFF
}

// Writes cp (a scalar value) as `length` bytes of shortest-form UTF-8.
inline void WriteUtf8(uint8_t* dst, uint32_t cp, unsigned length) {
  switch (length) {
    case 1:
      dst[0] = static_cast<uint8_t>(cp);
      break;
    case 2:  // 110xxxxx 10xxxxxx
      dst[0] = static_cast<uint8_t>(kTwoByteLead | cp >> 6);
      dst[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
    case 3:  // 1110xxxx 10xxxxxx 10xxxxxx
      dst[0] = static_cast<uint8_t>(kThreeByteLead | cp >> 12);
      dst[1] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
      dst[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
    default:  // 11110xxx 10xxxxxx 10xxxxxx 10xxxxxx
      dst[0] = static_cast<uint8_t>(kFourByteLead | cp >> 18);
      dst[1] = static_cast<uint8_t>(0x80 | (cp >> 12 & 0x3F));
      dst[2] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
      dst[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
  }
}

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_UTF8_CODEC_H
