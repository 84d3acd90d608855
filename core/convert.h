// SPDX-License-Identifier: MIT
// The driver of every conversion call, written once over a direction D:
//   D::kMinInput                   input bytes that can hold a character's start
//   D::Character<kOrder>(c)        one character at the cursors, given
//                                  c.left >= kMinInput; kComplete when it did
//   D::Character<kOrder, true>(c)  the same behind a byte-order mark (both
//                                  written or neither), where D has a mark
//   D::Short<kOrder>(c)            a short call's ASCII head: kFinished when
//                                  no character is left, or what takes the
//                                  rest
//   D::ShortRest<kOrder>(c)        the rest of a short call character by
//                                  character, given room for the most it
//                                  can write
//   D::Blocks<kOrder>(c)           the block kernel
//   D::kBlockBytes, D::kBlockRoom  the input of a block and the room it needs
// The plug-ins and the tests reach the kernels only through Convert.
#ifndef PELKAM_CORE_CONVERT_H
#define PELKAM_CORE_CONVERT_H

#include <stddef.h>
#include <stdint.h>

#include "byte_order.h"
#include "cursors.h"
#include "path.h"
#include "result.h"
#include "short_text.h"
#include "simd/isa.h"

namespace pelkam::charset {

// Character by character to the end of the input or the first stop; what
// is left short of kMinInput (half a UTF-16 unit) needs more.
template <class D, ByteOrder kOrder>
[[gnu::always_inline]] inline int32_t ConvertCharacters(Cursors& c) {
  while (c.left >= D::kMinInput) {
    const int32_t result = D::template Character<kOrder>(c);
    if (result != kComplete) return result;
  }
  return c.left == 0 ? kComplete : kNeedMore;
}

#if PELKAM_CHARSET_SIMD
// The kernel takes the whole blocks it can; what it leaves goes to the
// character loop: a block it has no shape for, up to that block's end (a
// character that straddles the end is taken whole, so the next block
// starts on one), the tail shorter than a block or than its room, and the
// exact stop at an error or at the end of the room.
template <class D, ByteOrder kOrder>
[[gnu::always_inline]] inline int32_t ConvertByBlocks(Cursors& c) {
  for (;;) {
    D::template Blocks<kOrder>(c);
    if (c.left < D::kBlockBytes || c.room < D::kBlockRoom) break;
    const uint8_t* const end = c.src + D::kBlockBytes;
    do {
      const int32_t result = D::template Character<kOrder>(c);
      if (result != kComplete) return result;
    } while (c.src < end);
  }
  return ConvertCharacters<D, kOrder>(c);
}

// Out of line, so that a short call has the small frame of its own code.
// Given *inputCount >= D::kMinInput.
template <class D, ByteOrder kOrder, bool kMark>
[[gnu::noinline]] int32_t ConvertLongCall(const uint8_t** input, size_t* inputCount,
                                          uint8_t** output, size_t* outputCount) {
  const CallerCursors caller(input, inputCount, output, outputCount);
  Cursors c = caller.Load();
  if constexpr (kMark) {
    const int32_t first = D::template Character<kOrder, true>(c);
    if (first != kComplete) return caller.Store(c, first);
  }
  return caller.Store(c, ConvertByBlocks<D, kOrder>(c));
}

// A short call, out of line too, so that a long one runs none of its
// set-up (the copies of the caller's pointers that the short code makes).
// Static, so that the plug-in reaches it by a plain branch, without a
// landing pad. Given D::kMinInput <= count <= kShortTextBytes.
template <class D, ByteOrder kOrder, bool kMark>
[[gnu::noinline]] static int32_t ConvertShortCall(const uint8_t** input, size_t* inputCount,
                                                  uint8_t** output, size_t* outputCount,
                                                  size_t count) {
  const CallerCursors caller(input, inputCount, output, outputCount);
  Cursors c{*input, count, *output, *outputCount};
  if constexpr (kMark) {
    const int32_t first = D::template Character<kOrder, true>(c);
    if (first != kComplete) return caller.Store(c, first);
    // The short routines start on a character.
    if (c.left < D::kMinInput) return caller.Store(c, c.left == 0 ? kComplete : kNeedMore);
  }
  switch (D::template Short<kOrder>(c)) {
    case short_text::Step::kFinished:
      // What is left is too short for a character.
      return caller.Store(c, c.left == 0 ? kComplete : kNeedMore);
    case short_text::Step::kCharacters:
      return caller.Store(c, D::template ShortRest<kOrder>(c));
    case short_text::Step::kBlocks:
      break;
  }
  caller.Save(c);
  return ConvertLongCall<D, kOrder, false>(input, inputCount, output, outputCount);
}
#endif

// Converts until a character cannot be converted, the first behind a
// byte-order mark with kMark. Path::Scalar takes one character at a time:
// the reference every vector path must equal. With Path::Vector (and a
// layer) an input of up to kShortTextBytes goes to the short routines, a
// longer one, or what they leave, to the blocks. Both are the same in
// everything a caller can observe.
template <class D, ByteOrder kOrder, Path kPath = Path::Vector, bool kMark = false>
[[gnu::always_inline]] inline int32_t Convert(const uint8_t** input, size_t* inputCount,
                                              uint8_t** output, size_t* outputCount) {
  // Nothing but the count is read when no character can start, and so no
  // mark is written for an empty input.
  const size_t count = *inputCount;
  if (count < D::kMinInput) return count == 0 ? kComplete : kNeedMore;
#if PELKAM_CHARSET_SIMD
  if constexpr (kPath == Path::Vector) {
    if (count > kShortTextBytes) {
      return ConvertLongCall<D, kOrder, kMark>(input, inputCount, output, outputCount);
    }
    return ConvertShortCall<D, kOrder, kMark>(input, inputCount, output, outputCount, count);
  }
#endif
  const CallerCursors caller(input, inputCount, output, outputCount);
  Cursors c = caller.Load();
  if constexpr (kMark) {
    const int32_t first = D::template Character<kOrder, true>(c);
    if (first != kComplete) return caller.Store(c, first);
  }
  return caller.Store(c, ConvertCharacters<D, kOrder>(c));
}

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_CONVERT_H
