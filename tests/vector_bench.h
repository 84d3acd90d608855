// SPDX-License-Identifier: MIT
// The harness of the vector-against-scalar tests of both directions: one
// conversion call through the core's driver, made with its input and its room placed
// anywhere modulo 16 and ending as near a guard page as that allows (right
// at it for one alignment of each length), so a read past the count or a
// write past the room faults. A chosen byte fills the input buffer behind
// the count, one that would complete a cut-off character if a block read
// it; the output buffer holds a pattern that differs from byte to byte, so
// a store that puts back bytes from the wrong place shows where a uniform
// canary would hide it. Every byte outside the written ones is checked.
#ifndef PELKAM_TESTS_VECTOR_BENCH_H
#define PELKAM_TESTS_VECTOR_BENCH_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bytes.h"
#include "convert.h"
#include "guarded_buffer.h"
#include "harness.h"
#include "pelkam/charset.h"
#include "result.h"

namespace pelkam::test {

using Routine = Pelkam_Charset_ConversionFunction*;

// A call through the driver, by path, as the plug-ins make it.
template <class D, charset::ByteOrder kOrder, charset::Path kPath, bool kMark = false>
int32_t Through(const uint8_t** input, size_t* inputCount, uint8_t** output, size_t* outputCount) {
  return charset::Convert<D, kOrder, kPath, kMark>(input, inputCount, output, outputCount);
}

// The blocks at every length, so that short inputs reach them too: the
// driver's out-of-line part, which it calls for inputs longer than a short
// call (the character loop in a build without a layer).
template <class D, charset::ByteOrder kOrder, bool kMark = false>
int32_t ByBlocks(const uint8_t** input, size_t* inputCount, uint8_t** output, size_t* outputCount) {
#if PELKAM_CHARSET_SIMD
  if (*inputCount == 0) return charset::kComplete;
  return charset::ConvertLongCall<D, kOrder, kMark>(input, inputCount, output, outputCount);
#else
  return charset::Convert<D, kOrder, charset::Path::Scalar, kMark>(input, inputCount, output,
                                                                   outputCount);
#endif
}

// What the character loop writes for the first `count` bytes of `input`,
// all of which must convert.
template <class D, charset::ByteOrder kOrder>
Bytes CharacterLoopOutput(const Bytes& input, size_t count) {
  Bytes out(2 * count);  // no character takes more than two bytes per input byte
  const uint8_t* in = input.data();
  size_t left = count;
  uint8_t* o = out.data();
  size_t room = out.size();
  EXPECT_EQ((charset::Convert<D, kOrder, charset::Path::Scalar>(&in, &left, &o, &room)),
            charset::kComplete);
  out.resize(out.size() - room);
  return out;
}

// A piece of a kernel held against the character loop: run over `input`,
// it read `read` bytes and wrote `written`; it must have read `expected`
// bytes and written what the character loop writes for them. Whatever a
// piece leaves, the character loop converts just as well, so only this
// sees a piece that has stopped taking its shape.
template <class D, charset::ByteOrder kOrder>
void ExpectPieceTook(const Bytes& input, size_t read, const Bytes& written, size_t expected,
                     const std::string& what) {
  ASSERT_EQ(read, expected) << what << ": [" << ToHex(input) << "]";
  ASSERT_EQ(written, (CharacterLoopOutput<D, kOrder>(input, read)))
      << what << ": [" << ToHex(input) << "]";
}

class VectorBench {
 public:
  static constexpr size_t kMaxInput = 1024;
  static constexpr size_t kMaxOutput = 2048;

  explicit VectorBench(uint8_t behindInput) : behindInput_(behindInput) {}

  // One call of `routine` over the first `count` bytes of `input`, which
  // start at `inAlign` modulo 16, with `room` bytes of room starting at
  // `outAlign` modulo 16.
  Outcome Run(Routine routine, const Bytes& input, size_t count, size_t inAlign, size_t room,
              size_t outAlign) {
    EXPECT_LE(count + 16, kMaxInput);
    EXPECT_LE(room + 16, kMaxOutput);
    uint8_t* const inEnd = in_.data() + in_.size();
    uint8_t* src = inEnd - count;
    src -= (reinterpret_cast<uintptr_t>(src) - inAlign) % 16;
    std::fill(in_.data(), inEnd, behindInput_);
    std::copy(input.begin(), input.begin() + static_cast<ptrdiff_t>(count), src);

    uint8_t* const outBegin = out_.data();
    uint8_t* const outEnd = outBegin + out_.size();
    uint8_t* dst = outEnd - room;
    dst -= (reinterpret_cast<uintptr_t>(dst) - outAlign) % 16;
    for (uint8_t* p = outBegin; p < outEnd; ++p) *p = Pattern(p - outBegin);

    const uint8_t* in = src;
    size_t left = count;
    uint8_t* out = dst;
    size_t outLeft = room;
    const int32_t result = routine(&in, &left, &out, &outLeft);
    EXPECT_EQ(count - left, static_cast<size_t>(in - src));
    EXPECT_EQ(room - outLeft, static_cast<size_t>(out - dst));
    for (uint8_t* p = outBegin; p < outEnd; ++p) {
      if (p >= dst && p < out) continue;
      if (*p != Pattern(p - outBegin)) {
        ADD_FAILURE() << "output byte " << (p - dst) << " outside the " << (out - dst)
                      << " written ones changed (room " << room << ")";
        break;
      }
    }
    return {result, count - left, Bytes(dst, out)};
  }

  // Both routines on the same call; true when they agree.
  bool Agree(Routine vector, Routine scalar, const Bytes& input, size_t count, size_t inAlign,
             size_t room, size_t outAlign, const std::string& what) {
    const Outcome expected = Run(scalar, input, count, inAlign, room, outAlign);
    const Outcome actual = Run(vector, input, count, inAlign, room, outAlign);
    EXPECT_EQ(actual, expected) << what << ": input ["
                                << ToHex(Bytes(input.begin(),
                                               input.begin() + static_cast<ptrdiff_t>(count)))
                                << "] at alignment " << inAlign << ", room " << room
                                << " at alignment " << outAlign;
    return actual == expected;
  }

 private:
  static uint8_t Pattern(ptrdiff_t i) { return static_cast<uint8_t>(i * 37 + 11); }

  uint8_t behindInput_;
  GuardedBuffer in_{kMaxInput, Placement::EndsAtGuard};
  GuardedBuffer out_{kMaxOutput, Placement::EndsAtGuard};
};

}  // namespace pelkam::test

#endif  // PELKAM_TESTS_VECTOR_BENCH_H
