// SPDX-License-Identifier: MIT
#include "ill_formed.h"

#include "byte_order.h"
#include "unicode.h"

namespace pelkam::convert {

namespace charset = pelkam::charset;

namespace {

// The bytes that may follow `lead` as its second (Unicode's table of
// well-formed byte sequences): narrower than any continuation byte after
// E0, ED, F0 and F4, which is where overlong forms, surrogates and values
// beyond U+10FFFF are cut off.
struct Range {
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
};

Range SecondByteRange(uint8_t lead) {
  switch (lead) {
    case 0xE0:
      return {0xA0, 0xBF};
    case 0xED:
      return {0x80, 0x9F};
    case 0xF0:
      return {0x90, 0xBF};
    case 0xF4:
      return {0x80, 0x8F};
    default:
      return {};
  }
}

size_t MaximalSubpartUtf8(const uint8_t* data, size_t count) {
  const uint8_t lead = data[0];
  const size_t length = charset::Utf8LengthOfLead(lead);
  // C0, C1 and F5..F7 start no well-formed character.
  if (length < 2 || lead < 0xC2 || lead > 0xF4) return 1;
  const Range second = SecondByteRange(lead);
  if (count < 2 || data[1] < second.low || data[1] > second.high) return 1;
  size_t n = 2;
  while (n < length && n < count && charset::IsContinuation(data[n])) ++n;
  return n;
}

}  // namespace

size_t IllFormedLength(InputForm form, const uint8_t* data, size_t count) {
  if (form == InputForm::kUtf8) return MaximalSubpartUtf8(data, count);
  if (count < charset::kUnitBytes) return count;
  const uint32_t unit = form == InputForm::kUtf16BE
                            ? charset::LoadUnit<charset::ByteOrder::BigEndian>(data)
                            : charset::LoadUnit<charset::ByteOrder::LittleEndian>(data);
  // A high surrogate is refused only once its successor is there; short of
  // that it was cut off, and the rest of the input goes with it.
  if (charset::IsHighSurrogate(unit) && count < charset::kPairBytes) return count;
  return charset::kUnitBytes;
}

EncodedCharacter ReplacementCharacter(InputForm form) {
  constexpr uint32_t kReplacement = 0xFFFD;
  EncodedCharacter encoded{{0xEF, 0xBF, 0xBD}, 3};
  if (form == InputForm::kUtf16BE) {
    charset::StoreUnit<charset::ByteOrder::BigEndian>(encoded.bytes, kReplacement);
    encoded.size = charset::kUnitBytes;
  } else if (form == InputForm::kUtf16LE) {
    charset::StoreUnit<charset::ByteOrder::LittleEndian>(encoded.bytes, kReplacement);
    encoded.size = charset::kUnitBytes;
  }
  return encoded;
}

}  // namespace pelkam::convert
