// SPDX-License-Identifier: MIT
// charset_utf_16le: UTF-16LE in both directions; a byte-order mark is an
// ordinary character here and is never written.
#include "pelkam/charset.h"
#include "utf16_to_utf8.h"
#include "utf8_to_utf16.h"

using pelkam::charset::ByteOrder;

int32_t Pelkam_Charset_UTF_16LE_ToUTF8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                                       size_t* outputCount) {
  return pelkam::charset::ConvertUtf16ToUtf8(input, inputCount, output, outputCount,
                                             ByteOrder::LittleEndian);
}

int32_t Pelkam_Charset_UTF_16LE_FromUTF8(const uint8_t** input, size_t* inputCount,
                                         uint8_t** output, size_t* outputCount) {
  return pelkam::charset::ConvertUtf8ToUtf16(input, inputCount, output, outputCount,
                                             ByteOrder::LittleEndian, /*leadWithMark=*/false);
}
