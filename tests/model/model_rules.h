// SPDX-License-Identifier: MIT
// The rules behind the model, inline so that the exhaustive sweep can run
// them at full speed; model.cpp gives them their exported shape. Tests use
// model.h, not this header.
#ifndef PELKAM_TESTS_MODEL_RULES_H
#define PELKAM_TESTS_MODEL_RULES_H

#include <cstddef>
#include <cstdint>

#include "pelkam/charset.h"
#include "unit_order.h"

namespace pelkam::model::rules {

using test::Order;

// Converts between UTF-16 and UTF-8 one character at a time through the caller's four variables.
// The functions at the end choose a byte order and whether to handle a mark, then hand a Cursors
// to ConvertFromUtf16 or ConvertFromUtf8. Both loops decode a whole character, check that its
// encoding fits the room left, and only then write and advance, so a loop that stops early leaves
// its variables at the character it stopped on. Input is judged before room, so an ill-formed
// character is Invalid even when the output is full.
constexpr int32_t kComplete = Pelkam_Charset_Complete;
constexpr int32_t kNeedMore = Pelkam_Charset_NeedMore;
constexpr int32_t kInvalid = Pelkam_Charset_Invalid;

// The caller's four variables, advanced together after each whole character.
struct Cursors {
  // These point at the caller's variables, so a Cursors passed by value still moves the originals.
  const uint8_t** input;
  size_t* inputCount;
  uint8_t** output;
  size_t* outputCount;

  // The counts are unsigned and would wrap, so callers compare both amounts with what is left
  // first.
  void Advance(size_t used, size_t written) const {
    *input += used;
    *inputCount -= used;
    *output += written;
    *outputCount -= written;
  }
};

// The bytes D8 3D read as 0xD83D in big-endian order and as 0x3DD8 in little-endian order.
inline uint16_t ReadUnit(const uint8_t* bytes, Order order) {
  return order == Order::BigEndian ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1])
                                   : static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
}

inline void WriteUnit(uint16_t unit, uint8_t* bytes, Order order) {
  const auto high = static_cast<uint8_t>(unit >> 8);
  const auto low = static_cast<uint8_t>(unit & 0xFF);
  bytes[0] = order == Order::BigEndian ? high : low;
  bytes[1] = order == Order::BigEndian ? low : high;
}

// The mask keeps the top six bits, so this matches 0xD800 to 0xDBFF and the next one 0xDC00 to
// 0xDFFF.
inline bool IsHighSurrogate(uint32_t unit) { return (unit & 0xFC00) == 0xD800; }
inline bool IsLowSurrogate(uint32_t unit) { return (unit & 0xFC00) == 0xDC00; }
inline bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

inline size_t Utf8Length(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

// Needs room for Utf8Length(cp) bytes and does not check cp itself. U+00E9 gives 0xC0 | 3 = C3,
// then 0x80 | 0x29 = A9.
inline void WriteUtf8(uint32_t cp, uint8_t* out) {
  switch (Utf8Length(cp)) {
    case 1:
      out[0] = static_cast<uint8_t>(cp);
      break;
    case 2:
      out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
      out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
    case 3:
      out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
      out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
    default:
      out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
      out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      break;
  }
}

inline int32_t ConvertFromUtf16(Cursors c, Order order) {
  for (;;) {
    if (*c.inputCount == 0) return kComplete;
    // Half a unit stays unread and unconsumed, to be offered again with its other byte.
    if (*c.inputCount == 1) return kNeedMore;
    const uint8_t* in = *c.input;
    const uint16_t first = ReadUnit(in, order);
    uint32_t cp;
    size_t used;
    if (IsHighSurrogate(first)) {
      // With 2 or 3 bytes left the high surrogate is not consumed either, so the next call sees
      // the pair whole.
      if (*c.inputCount < 4) return kNeedMore;
      const uint16_t second = ReadUnit(in + 2, order);
      if (!IsLowSurrogate(second)) return kInvalid;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((first - 0xD800u) << 10) + (second - 0xDC00u);
      used = 4;
    } else if (IsLowSurrogate(first)) {
      return kInvalid;
    } else {
      cp = first;
      used = 2;
    }
    const size_t length = Utf8Length(cp);
    // NeedMore also stands for too little output room; no part of the character is written.
    if (*c.outputCount < length) return kNeedMore;
    WriteUtf8(cp, *c.output);
    c.Advance(used, length);
  }
}

// Decodes the character at the start of `in` (with `available` bytes) into
// `cp` and its length, or returns why it cannot: NeedMore or Invalid.
inline int32_t DecodeUtf8(const uint8_t* in, size_t available, uint32_t& cp, size_t& length) {
  const uint8_t lead = in[0];
  if (lead < 0x80) {
    cp = lead;
    length = 1;
    return kComplete;
  }
  uint32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
    minimum = 0x10000;
  } else {
    return kInvalid;  // a continuation byte or 0xF8 to 0xFF: not a lead
  }
  // Length is judged before the continuation bytes are looked at, so ED A0 alone is NeedMore,
  // although a third byte could only make it Invalid.
  if (available < length) return kNeedMore;
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(in[i])) return kInvalid;
    cp = cp << 6 | (in[i] & 0x3F);
  }
  // C1 81 decodes to 0x41, below the 0x80 that two bytes must reach.
  if (cp < minimum) return kInvalid;  // overlong
  // ED A0 80 decodes to 0xD800; accepting it would put an unpaired surrogate into the UTF-16
  // output.
  if (cp >= 0xD800 && cp <= 0xDFFF) return kInvalid;
  // Four bytes can carry more than Unicode has: F4 90 80 80 decodes to 0x110000.
  if (cp > 0x10FFFF) return kInvalid;
  return kComplete;
}

inline int32_t ConvertFromUtf8(Cursors c, Order order, bool leadWithMark) {
  bool first = true;
  while (*c.inputCount > 0) {
    uint32_t cp = 0;
    size_t length = 0;
    const int32_t decoded = DecodeUtf8(*c.input, *c.inputCount, cp, length);
    if (decoded != kComplete) return decoded;
    const bool withMark = leadWithMark && first;
    // The mark shares one room check with the first character, so it is never written alone:
    // U+0041 behind a mark needs 4 bytes, U+1F600 needs 6.
    const size_t room = (cp < 0x10000 ? 2 : 4) + (withMark ? 2 : 0);
    if (*c.outputCount < room) return kNeedMore;
    uint8_t* out = *c.output;
    if (withMark) {
      WriteUnit(0xFEFF, out, order);
      out += 2;
    }
    if (cp < 0x10000) {
      WriteUnit(static_cast<uint16_t>(cp), out, order);
    } else {
      // For U+1F600 the offset is 0xF600: the upper ten bits 0x3D give D83D, the lower ten 0x200
      // give DE00.
      WriteUnit(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)), out, order);
      WriteUnit(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)), out + 2, order);
    }
    c.Advance(length, room);
    first = false;
  }
  return kComplete;
}

inline int32_t Utf16BEToUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                             size_t* outputCount) {
  return ConvertFromUtf16({input, inputCount, output, outputCount}, Order::BigEndian);
}

inline int32_t Utf8ToUtf16BE(const uint8_t** input, size_t* inputCount, uint8_t** output,
                             size_t* outputCount) {
  return ConvertFromUtf8({input, inputCount, output, outputCount}, Order::BigEndian, false);
}

inline int32_t Utf16LEToUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                             size_t* outputCount) {
  return ConvertFromUtf16({input, inputCount, output, outputCount}, Order::LittleEndian);
}

inline int32_t Utf8ToUtf16LE(const uint8_t** input, size_t* inputCount, uint8_t** output,
                             size_t* outputCount) {
  return ConvertFromUtf8({input, inputCount, output, outputCount}, Order::LittleEndian, false);
}

inline int32_t Utf16ToUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                           size_t* outputCount) {
  // The count is tested before the input is read, since the mark check below needs two bytes.
  if (*inputCount < 2) return *inputCount == 0 ? kComplete : kNeedMore;
  const uint8_t* in = *input;
  Order order = Order::LittleEndian;
  bool mark = false;
  if (in[0] == 0xFE && in[1] == 0xFF) {
    order = Order::BigEndian;
    mark = true;
  } else if (in[0] == 0xFF && in[1] == 0xFE) {
    mark = true;
  }
  if (!mark) return ConvertFromUtf16({input, inputCount, output, outputCount}, order);

  // Convert behind the mark on copies, and commit them unless the call stops
  // for more before a single character behind the mark was converted.
  const uint8_t* behind = in + 2;
  size_t left = *inputCount - 2;
  uint8_t* out = *output;
  size_t room = *outputCount;
  const int32_t result = ConvertFromUtf16({&behind, &left, &out, &room}, order);
  // The count left shrinks with every converted character, so an unchanged one means none was. FF
  // FE 3D D8 therefore keeps its mark for the next call, which needs it to find the order again. A
  // bare mark ends as Complete and is consumed; an ill-formed unit behind the mark leaves the
  // input at that unit.
  const bool convertedNothing = left == *inputCount - 2;
  if (result == kNeedMore && convertedNothing) return result;
  *input = behind;
  *inputCount = left;
  *output = out;
  *outputCount = room;
  return result;
}

inline int32_t Utf8ToUtf16(const uint8_t** input, size_t* inputCount, uint8_t** output,
                           size_t* outputCount) {
  return ConvertFromUtf8({input, inputCount, output, outputCount}, Order::LittleEndian, true);
}

}  // namespace pelkam::model::rules

#endif  // PELKAM_TESTS_MODEL_RULES_H
