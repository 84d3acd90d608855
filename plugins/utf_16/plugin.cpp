// SPDX-License-Identifier: MIT
// charset_utf_16: UTF-16 whose byte order a leading byte-order mark tells.
// Reading honours a mark at the start of each call's input (little-endian
// without one) and drops it; writing is little-endian, and each call that
// converts a character leads its output with the mark.
#include "pelkam/charset.h"
#include "utf16_to_utf8.h"
#include "utf8_to_utf16.h"

namespace {

using pelkam::charset::ByteOrder;

// The mark is consumed only together with what follows it. Were it dropped
// on its own when the first character behind it is cut short or lacks room,
// the repeated call would see that character without its mark and read it in
// the wrong order (FE FF 00 41 would come back as U+4100). So a call that
// stops for more before converting anything behind the mark leaves all four
// variables as they were; a bare mark, a converted character, or an
// ill-formed one behind it commit the mark.
int32_t ConvertBehindMark(const uint8_t** input, size_t* inputCount, uint8_t** output,
                          size_t* outputCount, ByteOrder order) {
  const size_t afterMark = *inputCount - pelkam::charset::kUnitBytes;
  const uint8_t* src = *input + pelkam::charset::kUnitBytes;
  size_t left = afterMark;
  uint8_t* dst = *output;
  size_t room = *outputCount;
  const int32_t result = pelkam::charset::ConvertUtf16ToUtf8(&src, &left, &dst, &room, order);
  if (result == Pelkam_Charset_NeedMore && left == afterMark) return result;
  *input = src;
  *inputCount = left;
  *output = dst;
  *outputCount = room;
  return result;
}

}  // namespace

int32_t Pelkam_Charset_UTF_16_ToUTF8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                                     size_t* outputCount) {
  const size_t count = *inputCount;
  if (count < pelkam::charset::kUnitBytes) {
    return count == 0 ? Pelkam_Charset_Complete : Pelkam_Charset_NeedMore;
  }
  const uint8_t* src = *input;
  if (src[0] == 0xFE && src[1] == 0xFF) {
    return ConvertBehindMark(input, inputCount, output, outputCount, ByteOrder::BigEndian);
  }
  if (src[0] == 0xFF && src[1] == 0xFE) {
    return ConvertBehindMark(input, inputCount, output, outputCount, ByteOrder::LittleEndian);
  }
  return pelkam::charset::ConvertUtf16ToUtf8(input, inputCount, output, outputCount,
                                             ByteOrder::LittleEndian);
}

int32_t Pelkam_Charset_UTF_16_FromUTF8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                                       size_t* outputCount) {
  return pelkam::charset::ConvertUtf8ToUtf16(input, inputCount, output, outputCount,
                                             ByteOrder::LittleEndian, /*leadWithMark=*/true);
}
