// SPDX-License-Identifier: MIT
// The comparison behind the block sweeps: a text through every export of its
// direction, with the input and the room against guard pages on either side
// and at odd offsets from them, compared with the model on the result, both
// cursors, both counts and the bytes written, with the bytes around the room
// and the input intact. A fault in the plug-in names the call it happened in.
#ifndef PELKAM_TESTS_VERIFY_SWEEP_H
#define PELKAM_TESTS_VERIFY_SWEEP_H

#include <cstddef>
#include <cstdint>

#include "bytes.h"
#include "exports.h"
#include "harness.h"

namespace pelkam::verify {

enum class Coverage {
  OneSpotEach,  // the six placements taken in turn, call by call
  EverySpot,
};

enum class Rooms {
  // Ample, exact, one byte short, and one character short (room for all but
  // the last character the ample call writes).
  FourEach,
  // Ample only: for sweeps of millions of texts about what the blocks take,
  // which the room does not change while it lasts.
  Ample,
};

// Where a call's input and room stand.
struct Spots {
  test::Spot input;
  test::Spot room;
};

class Sweep {
 public:
  // `alsoLed`: a text short enough for the short-call routine also runs
  // behind a lead of ASCII that sends it to the blocks (a build without the
  // blocks has nothing for the lead to reach).
  explicit Sweep(bool alsoLed = true);
  Sweep(const Sweep&) = delete;
  Sweep& operator=(const Sweep&) = delete;
  ~Sweep();

  bool stopped() const { return failures_ >= kMaxFailures; }
  size_t failures() const { return failures_; }

  // Through the three FromUTF8 exports.
  void Utf8(const test::Bytes& text, Coverage coverage, Rooms rooms = Rooms::FourEach);

  // Through the three ToUTF8 exports, each in its order; the mark plug-in
  // reads it little-endian without a mark and big-endian behind FE FF, and
  // with `everyMark` also little-endian behind FF FE.
  void Utf16BE(const test::Bytes& text, Coverage coverage, bool everyMark,
               Rooms rooms = Rooms::FourEach);

  // Calls of up to this many input bytes go to the short-call routine and
  // never reach the blocks. A lead of ASCII as long keeps every block's
  // place and puts the text behind it into the blocks.
  static constexpr size_t kShortCallBytes = 64;

 private:
  static constexpr size_t kMaxFailures = 10;

  static test::Bytes Led(const test::Bytes& text, uint8_t first, uint8_t second = 0);
  void Utf8Once(const test::Bytes& text, Coverage coverage, Rooms rooms);
  void Utf16BEOnce(const test::Bytes& text, Coverage coverage, bool everyMark, Rooms rooms);
  test::GuardedCalls& CallsFor(const LoadedExport& e);
  void Check(const LoadedExport& e, const test::Bytes& text, Coverage coverage, Rooms rooms);

  struct Case {
    size_t room = 0;
    test::GuardedCalls::Observed want;
  };
  void Compare(const LoadedExport& e, const test::Bytes& text, const Case& c, const Spots& spots);

  bool alsoLed_;
  Case cases_[4];
  size_t caseCount_ = 0;
  test::GuardedCalls::Observed got_;
  test::GuardedCalls utf8Calls_;
  test::GuardedCalls utf16Calls_;
  size_t turn_ = 0;
  size_t compared_ = 0;
  size_t failures_ = 0;
};

}  // namespace pelkam::verify

#endif  // PELKAM_TESTS_VERIFY_SWEEP_H
