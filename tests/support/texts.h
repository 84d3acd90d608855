// SPDX-License-Identifier: MIT
// Small texts that mix every kind of character, for resume and split tests.
#ifndef PELKAM_TESTS_TEXTS_H
#define PELKAM_TESTS_TEXTS_H

#include <cstdint>
#include <vector>

#include "bytes.h"

namespace pelkam::test {

// Code points: ASCII, 2-, 3- and 4-byte characters, the boundaries of each
// length, U+FEFF and noncharacters, in an order that puts every kind after
// every other.
const std::vector<uint32_t>& MixedCodePoints();

Bytes Utf8Of(const std::vector<uint32_t>& cps);
Bytes Utf16BEOf(const std::vector<uint32_t>& cps);

// Every Unicode scalar value in order.
std::vector<uint32_t> AllScalarValues();

}  // namespace pelkam::test

#endif  // PELKAM_TESTS_TEXTS_H
