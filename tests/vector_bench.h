// The harness of the vector-against-scalar tests of both directions: one
// core routine on Cursors, called with its input and its room placed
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
#include "cursors.h"
#include "guarded_buffer.h"
#include "harness.h"
#include "result.h"

namespace pelkam::test {

using Routine = int32_t (*)(charset::Cursors&);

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

    charset::Cursors c{src, count, dst, room};
    const int32_t result = c.left == 0 ? charset::kComplete : routine(c);
    EXPECT_EQ(count - c.left, static_cast<size_t>(c.src - src));
    EXPECT_EQ(room - c.room, static_cast<size_t>(c.dst - dst));
    for (uint8_t* p = outBegin; p < outEnd; ++p) {
      if (p >= dst && p < c.dst) continue;
      if (*p != Pattern(p - outBegin)) {
        ADD_FAILURE() << "output byte " << (p - dst) << " outside the " << (c.dst - dst)
                      << " written ones changed (room " << room << ")";
        break;
      }
    }
    return {result, count - c.left, Bytes(dst, c.dst)};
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
