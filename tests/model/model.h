// SPDX-License-Identifier: MIT
// An independent model of the six exports, written straight from the rules
// of the conversion contract: one character at a time, no shortcuts, no code
// shared with the conversion core. Tests compare the plug-ins against it, so
// it favours being obviously right over being fast.
#ifndef PELKAM_TESTS_MODEL_H
#define PELKAM_TESTS_MODEL_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "pelkam/charset.h"

namespace pelkam::model {

// charset_utf_16be
int32_t Utf16BEToUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                      size_t* outputCount);
int32_t Utf8ToUtf16BE(const uint8_t** input, size_t* inputCount, uint8_t** output,
                      size_t* outputCount);
// charset_utf_16le
int32_t Utf16LEToUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                      size_t* outputCount);
int32_t Utf8ToUtf16LE(const uint8_t** input, size_t* inputCount, uint8_t** output,
                      size_t* outputCount);
// charset_utf_16: a leading mark chooses the order (little-endian without one)
// and is consumed only together with what follows it: a call that would stop
// for more before converting anything behind the mark leaves all four
// variables as they were. Writing is little-endian, led by FF FE in each call
// that converts a character.
int32_t Utf16ToUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                    size_t* outputCount);
int32_t Utf8ToUtf16(const uint8_t** input, size_t* inputCount, uint8_t** output,
                    size_t* outputCount);

struct Export {
  const char* charset;  // "UTF-16BE", "UTF-16LE" or "UTF-16"
  bool toUtf8;          // ToUTF8 when true, FromUTF8 when false
  Pelkam_Charset_ConversionFunction* model;
};

// The six exports, in the order BE to/from, LE to/from, UTF-16 to/from.
extern const std::span<const Export> kExports;

}  // namespace pelkam::model

#endif  // PELKAM_TESTS_MODEL_H
