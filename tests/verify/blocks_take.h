// SPDX-License-Identifier: MIT
// The UTF-8 blocks alone, for the table sweep's check that they take every
// well-formed block: in a file of its own, so that only it is rebuilt when
// the core changes.
#ifndef PELKAM_TESTS_VERIFY_BLOCKS_TAKE_H
#define PELKAM_TESTS_VERIFY_BLOCKS_TAKE_H

#include <cstddef>

#include "bytes.h"

namespace pelkam::verify {

struct BlocksTook {
  size_t read;
  test::Bytes written;  // little-endian units
};

// What the core's UTF-8 blocks take of `text` in one call with ample room
// (nothing in a build without them).
BlocksTook Utf8BlocksTake(const test::Bytes& text);

}  // namespace pelkam::verify

#endif  // PELKAM_TESTS_VERIFY_BLOCKS_TAKE_H
