// SPDX-License-Identifier: MIT
#include "blocks_take.h"

#include "ample_room.h"
#include "utf8_to_utf16.h"

namespace pelkam::verify {

// Runs the vector block converter once over the text and works out its progress from the cursors
// it leaves behind.
BlocksTook Utf8BlocksTake(const test::Bytes& text) {
  test::Bytes out(test::AmpleRoom(text.size()));
#if PELKAM_CHARSET_VECTOR
  charset::Cursors c{text.data(), text.size(), out.data(), out.size()};
  charset::simd::ConvertUtf8ToUtf16Blocks<charset::simd::Isa, charset::ByteOrder::LittleEndian>(c);
  // With 70 bytes given and 6 left, read is 64; room past dst is dropped.
  return {text.size() - c.left, test::Bytes(out.data(), c.dst)};
#else
  return {0, {}};
#endif
}

}  // namespace pelkam::verify
