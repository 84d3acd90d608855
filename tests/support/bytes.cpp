// SPDX-License-Identifier: MIT
#include "bytes.h"

#include <stdexcept>

namespace pelkam::test {

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Bytes Hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    const int digit = HexDigit(text[i]);
    if (digit < 0) {
      throw std::invalid_argument("bad hex digit at offset " + std::to_string(i) + " of \"" +
                                  std::string(text) + "\"");
    }
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) {
    throw std::invalid_argument("odd number of hex digits in \"" + std::string(text) + "\"");
  }
  return out;
}

std::string ToHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

Bytes SwapUnits(const Bytes& bytes) {
  Bytes out = bytes;
  for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

Bytes EncodeUtf8(uint32_t cp) {
  if (cp < 0x80) return {static_cast<uint8_t>(cp)};
  if (cp < 0x800) {
    return {static_cast<uint8_t>(0xC0 | cp >> 6), static_cast<uint8_t>(0x80 | (cp & 0x3F))};
  }
  if (cp < 0x10000) {
    return {static_cast<uint8_t>(0xE0 | cp >> 12), static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F)),
            static_cast<uint8_t>(0x80 | (cp & 0x3F))};
  }
  return {static_cast<uint8_t>(0xF0 | cp >> 18), static_cast<uint8_t>(0x80 | (cp >> 12 & 0x3F)),
          static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F)), static_cast<uint8_t>(0x80 | (cp & 0x3F))};
}

Bytes EncodeUtf16BE(uint32_t cp) {
  if (cp < 0x10000) return {static_cast<uint8_t>(cp >> 8), static_cast<uint8_t>(cp)};
  const uint32_t v = cp - 0x10000;
  const uint32_t high = 0xD800 + (v >> 10);
  const uint32_t low = 0xDC00 + (v & 0x3FF);
  return {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high),
          static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(low)};
}

}  // namespace pelkam::test
