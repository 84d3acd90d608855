// SPDX-License-Identifier: MIT
// Byte strings for tests: written as hex ("41 C3 A9"), printed as hex.
#ifndef PELKAM_TESTS_BYTES_H
#define PELKAM_TESTS_BYTES_H

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pelkam::test {

using Bytes = std::vector<uint8_t>;

// "41 c3a9" -> {0x41, 0xC3, 0xA9}; spaces are ignored. Throws on bad digits.
Bytes Hex(std::string_view text);

// {0x41, 0xC3} -> "41 C3".
std::string ToHex(const Bytes& bytes);

// Swaps the two bytes of every whole unit; a trailing odd byte stays.
Bytes SwapUnits(const Bytes& bytes);

// The UTF-8 and UTF-16 forms of a scalar value, written from the
// definitions, independent of the code under test.
Bytes EncodeUtf8(uint32_t cp);
Bytes EncodeUtf16BE(uint32_t cp);

}  // namespace pelkam::test

namespace std {
// Lets GoogleTest print Bytes as hex in failure messages.
inline void PrintTo(const vector<uint8_t>& bytes, ostream* os) {
  *os << "[" << pelkam::test::ToHex(bytes) << "]";
}
}  // namespace std

#endif  // PELKAM_TESTS_BYTES_H
