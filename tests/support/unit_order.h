// SPDX-License-Identifier: MIT
// The byte order of UTF-16 units, for every test, the model and the
// fuzzers: the high byte first or the low byte first.
#ifndef PELKAM_TESTS_UNIT_ORDER_H
#define PELKAM_TESTS_UNIT_ORDER_H

namespace pelkam::test {

enum class Order { BigEndian, LittleEndian };

}  // namespace pelkam::test

#endif  // PELKAM_TESTS_UNIT_ORDER_H
