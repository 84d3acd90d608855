// SPDX-License-Identifier: MIT
#include "model.h"

#include "model_rules.h"

namespace pelkam::model {

// Exposes the inline rules as ordinary functions with addresses the tests can pass around. Each
// function hands its four pointers to the function of the same name in rules and returns the
// result unchanged, so result codes and cursor updates are decided there. The table pairs the
// functions with a charset and a direction, and kExports lets tests walk all six.
int32_t Utf16BEToUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                      size_t* outputCount) {
  return rules::Utf16BEToUtf8(input, inputCount, output, outputCount);
}

int32_t Utf8ToUtf16BE(const uint8_t** input, size_t* inputCount, uint8_t** output,
                      size_t* outputCount) {
  return rules::Utf8ToUtf16BE(input, inputCount, output, outputCount);
}

int32_t Utf16LEToUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                      size_t* outputCount) {
  return rules::Utf16LEToUtf8(input, inputCount, output, outputCount);
}

int32_t Utf8ToUtf16LE(const uint8_t** input, size_t* inputCount, uint8_t** output,
                      size_t* outputCount) {
  return rules::Utf8ToUtf16LE(input, inputCount, output, outputCount);
}

int32_t Utf16ToUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output,
                    size_t* outputCount) {
  return rules::Utf16ToUtf8(input, inputCount, output, outputCount);
}

int32_t Utf8ToUtf16(const uint8_t** input, size_t* inputCount, uint8_t** output,
                    size_t* outputCount) {
  return rules::Utf8ToUtf16(input, inputCount, output, outputCount);
}

namespace {
// The entry with true reads the charset, the one with false writes it.
constexpr Export kExportTable[] = {
    {"UTF-16BE", true, &Utf16BEToUtf8}, {"UTF-16BE", false, &Utf8ToUtf16BE},
    {"UTF-16LE", true, &Utf16LEToUtf8}, {"UTF-16LE", false, &Utf8ToUtf16LE},
    {"UTF-16", true, &Utf16ToUtf8},     {"UTF-16", false, &Utf8ToUtf16},
};
}  // namespace

// A namespace-scope const would be local to this file without the extern declaration in model.h.
const std::span<const Export> kExports(kExportTable);

}  // namespace pelkam::model
