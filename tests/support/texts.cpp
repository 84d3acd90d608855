// SPDX-License-Identifier: MIT
#include "texts.h"

namespace pelkam::test {

// Builds code point lists and encodes them by joining the bytes EncodeUtf8 or EncodeUtf16BE gives
// for each one, in list order with nothing added between or in front.
const std::vector<uint32_t>& MixedCodePoints() {
  static const std::vector<uint32_t> kMixed = {
      'A',    0xE9,    0x20AC, 0x1F600, 'b',    0x0,     0x7F,    0x80,     0x7FF,
      0x800,  0xD7FF,  0xE000, 0xFEFF,  0xFFFE, 0xFFFF,  0x10000, 0x10FFFF, 0x44F,
      0x4E2D, 0x1F600, 0xE9,   'z',     0x5D0,  0x1F680, 0x1F680, 0x939,    '\n',
  };
  return kMixed;
}

Bytes Utf8Of(const std::vector<uint32_t>& cps) {
  Bytes out;
  for (uint32_t cp : cps) {
    const Bytes b = EncodeUtf8(cp);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

Bytes Utf16BEOf(const std::vector<uint32_t>& cps) {
  Bytes out;
  for (uint32_t cp : cps) {
    const Bytes b = EncodeUtf16BE(cp);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

std::vector<uint32_t> AllScalarValues() {
  std::vector<uint32_t> all;
  // 0x110000 code points less the 0x800 surrogates skipped below leaves 1,112,064 entries, so the
  // vector never regrows.
  all.reserve(0x110000 - 0x800);
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp < 0xD800 || cp > 0xDFFF) all.push_back(cp);
  }
  return all;
}

}  // namespace pelkam::test
