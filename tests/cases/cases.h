// SPDX-License-Identifier: MIT
// Tables of conversion cases shared by the core tests and the plug-in tests.
// Byte strings are hex; UTF-16 in the tables is big-endian, and the runners
// derive the little-endian rows by swapping every unit.
#ifndef PELKAM_TESTS_CASES_H
#define PELKAM_TESTS_CASES_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>

#include "harness.h"

namespace pelkam::test {

inline constexpr size_t kAmple = SIZE_MAX;  // stands for AmpleRoom(input)

struct Case {
  const char* name;
  const char* input;
  size_t room;
  int32_t result;
  size_t consumed;
  const char* output;
};
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// ConvertUtf16ToUtf8 in big-endian order.
extern const std::span<const Case> kUtf16ToUtf8Cases;
// ConvertUtf8ToUtf16 into big-endian order, no mark.
extern const std::span<const Case> kUtf8ToUtf16Cases;
// ConvertUtf8ToUtf16 little-endian with leadWithMark: Pelkam_Charset_UTF_16_FromUTF8.
extern const std::span<const Case> kUtf8ToUtf16WithMarkCases;
// Pelkam_Charset_UTF_16_ToUTF8: the mark chooses the order.
extern const std::span<const Case> kUtf16WithMarkToUtf8Cases;

enum class Swap { None, Input, Output };

// Runs one row with the input and output against guard pages on either side.
void CheckCase(Function fn, const Case& c, Swap swap = Swap::None);

}  // namespace pelkam::test

#endif  // PELKAM_TESTS_CASES_H
