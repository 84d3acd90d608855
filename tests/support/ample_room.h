// SPDX-License-Identifier: MIT
// Room enough for any output of one call, for every test, sweep, fuzzer
// and report: a UTF-8 byte becomes at most one unit (two bytes), a unit of
// two bytes at most three UTF-8 bytes, and a byte-order mark may lead.
#ifndef PELKAM_TESTS_AMPLE_ROOM_H
#define PELKAM_TESTS_AMPLE_ROOM_H

#include <cstddef>

namespace pelkam::test {

inline constexpr size_t AmpleRoom(size_t inputBytes) { return 2 * inputBytes + 8; }

}  // namespace pelkam::test

#endif  // PELKAM_TESTS_AMPLE_ROOM_H
