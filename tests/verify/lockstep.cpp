// SPDX-License-Identifier: MIT
#include "lockstep.h"

#include <algorithm>
#include <vector>

namespace pelkam::verify {

namespace {

// Runs two conversion functions over the same input, call by call, and stops at the first call
// where they differ. Each Side has its own input cursor, count and output buffer, so neither
// function sees the other's progress. CallOnce reports cursor movements as distances, which makes
// the two outcomes comparable. DriveInLockstep compares them, gathers the output and decides when
// to offer the rest of the input.
constexpr size_t kTail = 8;  // canary bytes behind the room

struct Side {
  test::Function fn;
  const uint8_t* inputCursor;
  size_t inputCount;
  std::vector<uint8_t>& buffer;  // room and tail, reused from drive to drive
};

struct CallOutcome {
  int32_t result;
  size_t consumed;
  size_t inputCount;
  size_t written;
  size_t outputCount;
};

CallOutcome CallOnce(Side& side, size_t room) {
  // Refilled before every call, so bytes that a call leaves alone compare equal on both sides, and
  // a stray write into unused room or the tail can show up as a difference.
  std::fill(side.buffer.begin(), side.buffer.end(), test::kCanary);
  const uint8_t* before = side.inputCursor;
  uint8_t* outputCursor = side.buffer.data();
  size_t outputCount = room;
  const int32_t result = side.fn(&side.inputCursor, &side.inputCount, &outputCursor, &outputCount);
  return {result, static_cast<size_t>(side.inputCursor - before), side.inputCount,
          static_cast<size_t>(outputCursor - side.buffer.data()), outputCount};
}

std::string Describe(const CallOutcome& o) {
  return "result " + std::to_string(o.result) + ", consumed " + std::to_string(o.consumed) +
         ", input count " + std::to_string(o.inputCount) + ", wrote " + std::to_string(o.written) +
         ", output count " + std::to_string(o.outputCount);
}

}  // namespace

Lockstep DriveInLockstep(test::Function plugin, test::Function model, const test::Bytes& input,
                         size_t split, size_t room) {
  const size_t total = input.size();
  size_t offered = std::min(split, total);
  thread_local std::vector<uint8_t> buffers[2];
  for (std::vector<uint8_t>& buffer : buffers) buffer.resize(room + kTail);
  Side sides[2] = {{plugin, input.data(), offered, buffers[0]},
                   {model, input.data(), offered, buffers[1]}};
  Lockstep outcome{std::nullopt, {Pelkam_Charset_Complete, 0, {}}};
  outcome.pieces.written.reserve(test::AmpleRoom(input));
  // Every call either converts, or is followed by a call with more input, or
  // ends the drive: this bounds the calls even for a plug-in that stalls.
  for (size_t call = 0; call <= 2 * total + 2; ++call) {
    const CallOutcome got = CallOnce(sides[0], room);
    const CallOutcome want = CallOnce(sides[1], room);
    const bool same = got.result == want.result && got.consumed == want.consumed &&
                      got.inputCount == want.inputCount && got.written == want.written &&
                      got.outputCount == want.outputCount && sides[0].buffer == sides[1].buffer;
    if (!same) {
      outcome.difference =
          "call " + std::to_string(call + 1) + " (offered " + std::to_string(offered) + " of " +
          std::to_string(total) + " bytes, room " + std::to_string(room) + "): plug-in " +
          Describe(got) + " [" +
          test::ToHex(test::Bytes(sides[0].buffer.begin(), sides[0].buffer.end())) + "], model " +
          Describe(want) + " [" +
          test::ToHex(test::Bytes(sides[1].buffer.begin(), sides[1].buffer.end())) + "]";
      return outcome;
    }
    // Both sides agree here, so the model's values stand for both. The bytes are copied now
    // because the next CallOnce overwrites the buffer.
    outcome.pieces.result = want.result;
    outcome.pieces.consumed += want.consumed;
    outcome.pieces.written.insert(outcome.pieces.written.end(), sides[1].buffer.begin(),
                                  sides[1].buffer.begin() + static_cast<ptrdiff_t>(want.written));

    // NeedMore with input consumed counts as progress, and the loop calls again with a refilled
    // buffer. With nothing consumed, a repeat would meet the same input and room.
    const bool stalled = want.result == Pelkam_Charset_Complete ||
                         (want.result == Pelkam_Charset_NeedMore && want.consumed == 0);
    if (want.result == Pelkam_Charset_Invalid) break;
    if (stalled) {
      if (offered == total) break;
      // The cursors stay where the last call left them; only the counts grow. With 3 bytes in all,
      // 1 offered and none consumed, the count goes from 1 to 1 + 2 = 3.
      for (Side& side : sides) side.inputCount += total - offered;
      offered = total;
    }
  }
  return outcome;
}

}  // namespace pelkam::verify
