// SPDX-License-Identifier: MIT
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace pelkam::test {

namespace {
// Calls a conversion function through its four in-out variables and turns what they hold
// afterwards into an Outcome. Convert maps fresh guarded buffers for its call, ConvertUnguarded
// uses plain vectors, and GuardedCalls keeps two pages and repaints only the surroundings of each
// placement. Those three make one call and compare cursors, counts and canaries; the first two
// report through gtest, while GuardedCalls leaves a text in Observed for its caller.
// ConvertInPieces and ConvertWithInputSplit call again with the input variables the previous call
// left, and check no canaries.
const char* ResultName(int32_t result) {
  switch (result) {
    case Pelkam_Charset_Complete:
      return "Complete";
    case Pelkam_Charset_NeedMore:
      return "NeedMore";
    case Pelkam_Charset_Invalid:
      return "Invalid";
    default:
      return "unknown result";
  }
}
}  // namespace

void PrintTo(const Outcome& outcome, std::ostream* os) {
  *os << "{" << outcome.result << " (" << ResultName(outcome.result) << "), consumed "
      << outcome.consumed << ", wrote [" << ToHex(outcome.written) << "]}";
}

Outcome Convert(Function fn, const Bytes& input, size_t room, Placement placement) {
  GuardedBuffer in(input.size(), placement);
  std::copy(input.begin(), input.end(), in.data());
  // The copy has to come first: from here on a write to the input page faults, the test's own
  // included.
  in.MakeReadOnly();
  GuardedBuffer out(room, placement);
  std::memset(out.data(), kCanary, room);

  const uint8_t* inputCursor = in.data();
  size_t inputCount = input.size();
  uint8_t* outputCursor = out.data();
  size_t outputCount = room;
  const int32_t result = fn(&inputCursor, &inputCount, &outputCursor, &outputCount);

  const auto consumed = static_cast<size_t>(inputCursor - in.data());
  const auto written = static_cast<size_t>(outputCursor - out.data());
  EXPECT_LE(consumed, input.size());
  EXPECT_EQ(inputCount, input.size() - consumed) << "input cursor and count disagree";
  EXPECT_LE(written, room);
  EXPECT_EQ(outputCount, room - written) << "output cursor and count disagree";
  EXPECT_TRUE(std::all_of(out.data() + written, out.data() + room, [](uint8_t b) {
    return b == kCanary;
  })) << "a byte behind the written ones changed";
  return {result, consumed, Bytes(out.data(), out.data() + written)};
}

// The canary check runs from the last written byte through the unused room and eight bytes past
// it. A write farther out, or one that happens to store 0xCC, is not noticed here.
Outcome ConvertUnguarded(Function fn, const Bytes& input, size_t room) {
  constexpr size_t kTail = 8;
  Bytes out(room + kTail, kCanary);
  const uint8_t* inputCursor = input.data();
  size_t inputCount = input.size();
  uint8_t* outputCursor = out.data();
  size_t outputCount = room;
  const int32_t result = fn(&inputCursor, &inputCount, &outputCursor, &outputCount);
  const auto consumed = static_cast<size_t>(inputCursor - input.data());
  const auto written = static_cast<size_t>(outputCursor - out.data());
  const bool consistent = inputCount == input.size() - consumed && outputCount == room - written &&
                          std::all_of(out.begin() + static_cast<ptrdiff_t>(written), out.end(),
                                      [](uint8_t b) { return b == kCanary; });
  if (!consistent) ADD_FAILURE() << "cursors disagree or a byte behind the written ones changed";
  return {result, consumed, Bytes(out.data(), outputCursor)};
}

void PrintTo(const Spot& spot, std::ostream* os) {
  *os << (spot.placement == Placement::EndsAtGuard ? "ending " : "starting ") << spot.offset
      << " bytes from a guard page";
}

namespace {
// Writes beyond this far from the room go unseen unless they reach a guard.
constexpr size_t kSlack = 32;

// Offset plus size must not exceed the buffer. In a 4096-byte page, 10 bytes at offset 3 start at
// byte 3 for StartsAtGuard, and at 4096 - 3 - 10 = 4083 for EndsAtGuard, leaving three bytes
// before the guard.
uint8_t* At(const GuardedBuffer& buffer, Spot spot, size_t size) {
  return spot.placement == Placement::StartsAtGuard
             ? buffer.data() + spot.offset
             : buffer.data() + buffer.size() - spot.offset - size;
}
}  // namespace

// Both buffers are exactly one page long, so they touch a guard page on either side and Spot can
// choose the side per call. canaries_ takes its length from output_, which must therefore stay
// declared before it.
GuardedCalls::GuardedCalls(uint8_t margin)
    : margin_(margin),
      input_(static_cast<size_t>(sysconf(_SC_PAGESIZE)), Placement::StartsAtGuard),
      output_(static_cast<size_t>(sysconf(_SC_PAGESIZE)), Placement::StartsAtGuard),
      canaries_(output_.size(), kCanary) {}

void GuardedCalls::Convert(Function fn, const Bytes& input, Spot inputSpot, size_t room,
                           Spot roomSpot, Observed& seen) {
  uint8_t* const in = At(input_, inputSpot, input.size());
  // The window around the input is clamped to the page, because painting past it would hit a guard
  // page. At offset 3 from the leading guard it reaches back 3 bytes instead of 32.
  uint8_t* const inLow = std::max(input_.data(), in - kSlack);
  uint8_t* const inHigh = std::min(input_.data() + input_.size(), in + input.size() + kSlack);
  // The margin covers the input's own place too, so it is painted before the copy. Bytes outside
  // the window keep what earlier calls left there.
  std::memset(inLow, margin_, static_cast<size_t>(inHigh - inLow));
  std::copy(input.begin(), input.end(), in);
  uint8_t* const out = At(output_, roomSpot, room);
  uint8_t* const outLow = std::max(output_.data(), out - kSlack);
  uint8_t* const outHigh = std::min(output_.data() + output_.size(), out + room + kSlack);
  std::memset(outLow, kCanary, static_cast<size_t>(outHigh - outLow));

  const uint8_t* inputCursor = in;
  size_t inputCount = input.size();
  uint8_t* outputCursor = out;
  size_t outputCount = room;
  const int32_t result = fn(&inputCursor, &inputCount, &outputCursor, &outputCount);

  seen.outcome.result = result;
  seen.outcome.consumed = static_cast<size_t>(inputCursor - in);
  seen.outcome.written.clear();
  seen.fault.clear();
  const auto written = static_cast<size_t>(outputCursor - out);
  // memcmp, not a loop: under ASan a loop over the bytes costs more than
  // the conversion.
  const auto canary = [this](const uint8_t* from, const uint8_t* to) {
    // The range lies within the output page, so it is never longer than canaries_, which holds a
    // full page of canary bytes.
    return std::memcmp(from, canaries_.data(), static_cast<size_t>(to - from)) == 0;
  };
  // The order of these checks matters. A cursor that moved backwards gives a huge unsigned
  // difference, and the canary check behind the output needs written <= room, or its range would
  // start past the room. Only the first fault found is kept, and the written bytes are copied only
  // when there is none.
  if (inputCursor < in || seen.outcome.consumed > input.size() ||
      inputCount != input.size() - seen.outcome.consumed) {
    seen.fault = "input cursor and count disagree";
  } else if (outputCursor < out || written > room || outputCount != room - written) {
    seen.fault = "output cursor and count disagree";
  } else if (!input.empty() && std::memcmp(input.data(), in, input.size()) != 0) {
    seen.fault = "an input byte changed";
  } else if (!canary(outLow, out)) {
    seen.fault = "a byte before the output cursor changed";
  } else if (!canary(out + written, outHigh)) {
    seen.fault = "a byte behind the written ones changed";
  } else {
    seen.outcome.written.assign(out, out + written);
  }
}


// Each round gets a new chunk, but the input cursor and count carry over. A NeedMore that consumed
// nothing ends the loop, since the next character does not fit in the room or the input is cut
// off, and the same call would only repeat itself. So the rounds are bounded by the input length,
// even with room 0.
Outcome ConvertInPieces(Function fn, const Bytes& input, size_t room) {
  const uint8_t* inputCursor = input.data();
  size_t inputCount = input.size();
  Outcome total{Pelkam_Charset_Complete, 0, {}};
  for (;;) {
    Bytes chunk(room, kCanary);
    uint8_t* outputCursor = chunk.data();
    size_t outputCount = room;
    const size_t before = inputCount;
    total.result = fn(&inputCursor, &inputCount, &outputCursor, &outputCount);
    total.written.insert(total.written.end(), chunk.data(), outputCursor);
    if (total.result != Pelkam_Charset_NeedMore || inputCount == before) break;
  }
  total.consumed = input.size() - inputCount;
  return total;
}

// Needs split <= input.size(). The output variables also carry over, so the second call appends to
// the first one's bytes. Invalid from the first call is final and is returned without a second
// one.
Outcome ConvertWithInputSplit(Function fn, const Bytes& input, size_t split) {
  const uint8_t* inputCursor = input.data();
  size_t inputCount = split;
  Bytes out(AmpleRoom(input), kCanary);
  uint8_t* outputCursor = out.data();
  size_t outputCount = out.size();
  int32_t result = fn(&inputCursor, &inputCount, &outputCursor, &outputCount);
  if (result == Pelkam_Charset_NeedMore ||
      (result == Pelkam_Charset_Complete && split < input.size())) {
    // Adds the withheld bytes to what the first call left unread. With 10 bytes split at 4 and 3
    // consumed, 1 is left and the count becomes 1 + 6 = 7, matching the cursor at byte 3.
    inputCount += input.size() - split;
    result = fn(&inputCursor, &inputCount, &outputCursor, &outputCount);
  }
  return {result, input.size() - inputCount, Bytes(out.data(), outputCursor)};
}

}  // namespace pelkam::test
