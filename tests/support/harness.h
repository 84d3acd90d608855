// SPDX-License-Identifier: MIT
// Calls a conversion function the way a host does, inside guarded buffers,
// and reports everything a caller can observe.
#ifndef PELKAM_TESTS_HARNESS_H
#define PELKAM_TESTS_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "ample_room.h"
#include "bytes.h"
#include "guarded_buffer.h"
#include "pelkam/charset.h"

namespace pelkam::test {

using Function = Pelkam_Charset_ConversionFunction*;

inline constexpr uint8_t kCanary = 0xCC;

struct Outcome {
  int32_t result;
  size_t consumed;  // input bytes the cursor moved over
  Bytes written;    // output bytes the cursor moved over

  bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& outcome, std::ostream* os);

// One call with `room` bytes of output. The input ends (or starts) at a
// guard page and is read-only; the output is canary-filled and ends (or
// starts) at a guard page. Fails the current test when the four variables
// disagree with each other or a byte behind the written ones changed.
Outcome Convert(Function fn, const Bytes& input, size_t room,
                Placement placement = Placement::EndsAtGuard);

// The same observations without guard pages, for loops of millions of
// calls; a canary stands behind the room instead.
Outcome ConvertUnguarded(Function fn, const Bytes& input, size_t room);

// Convert for sweeps of millions of calls: the same observations, in an
// input page and an output page kept from call to call, each between two
// inaccessible pages (mapping pages for every call would cost more than the
// conversions). Each call places the input and the room `offset` bytes from
// the guard on the side its placement names. The input is compared after
// the call instead of being made read-only; the bytes around it hold
// `margin`, chosen by the caller to complete a cut-off character if a path
// read them; the canary stands on both sides of the room.
struct Spot {
  Placement placement;
  size_t offset;  // bytes between the buffer and its guard page
};
void PrintTo(const Spot& spot, std::ostream* os);

class GuardedCalls {
 public:
  explicit GuardedCalls(uint8_t margin);

  // What went wrong besides the outcome: cursors and counts that disagree,
  // or a byte changed outside the written ones; empty when nothing did.
  struct Observed {
    Outcome outcome{};
    std::string fault;
  };
  // `input` and `room` fit in a page. Fills `seen` in place, reusing its
  // storage: allocating for every call would cost more than the call.
  void Convert(Function fn, const Bytes& input, Spot inputSpot, size_t room, Spot roomSpot,
               Observed& seen);

 private:
  uint8_t margin_;
  GuardedBuffer input_;
  GuardedBuffer output_;
  Bytes canaries_;
};

inline size_t AmpleRoom(const Bytes& input) { return AmpleRoom(input.size()); }

// Calls again with `room` fresh bytes after every NeedMore that made
// progress, as a host with a fixed output buffer does. The outcome is the
// last call's result, with everything consumed and written over all calls.
Outcome ConvertInPieces(Function fn, const Bytes& input, size_t room);

// Offers the first `split` input bytes, then raises the count to the whole
// input and calls again with the same variables (when the first call
// stopped for more).
Outcome ConvertWithInputSplit(Function fn, const Bytes& input, size_t split);

}  // namespace pelkam::test

#endif  // PELKAM_TESTS_HARNESS_H
