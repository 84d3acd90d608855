// SPDX-License-Identifier: MIT
#include "sweep.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>

namespace pelkam::verify {

using test::Bytes;
using test::Placement;
using test::Spot;

namespace {

// Input and room at each guard, and at offsets that leave every alignment
// of a 16-byte load and store to the lengths.
constexpr Spots kSpots[] = {
    {{Placement::EndsAtGuard, 0}, {Placement::EndsAtGuard, 0}},
    {{Placement::StartsAtGuard, 0}, {Placement::StartsAtGuard, 0}},
    {{Placement::EndsAtGuard, 0}, {Placement::StartsAtGuard, 3}},
    {{Placement::StartsAtGuard, 1}, {Placement::EndsAtGuard, 0}},
    {{Placement::StartsAtGuard, 7}, {Placement::EndsAtGuard, 5}},
    {{Placement::EndsAtGuard, 9}, {Placement::StartsAtGuard, 14}},
};

// A read or write of a guard page ends the process; this names the call it
// happened in. Each call only stores where its case is; the case is
// formatted when the signal comes.
struct CallInFlight {
  // Null while no plug-in call runs; ReportFault then prints nothing and only ends the process.
  const char* exportName = nullptr;
  // Borrowed from the text Compare was given, not copied, so it may be read only while that call
  // is in flight.
  const uint8_t* text = nullptr;
  size_t size = 0;
  size_t room = 0;
  Spots spots{};
};
// Global because a signal handler receives only the signal number and has no other way to reach
// the case.
CallInFlight gCall;

// The process ends right after, so a short write is not retried.
void Write(const char* bytes, size_t count) {
  const ssize_t written = write(STDERR_FILENO, bytes, count);
  static_cast<void>(written);
}

void WriteText(const char* text) { Write(text, strlen(text)); }

void WriteNumber(size_t value) {
  // 24 digits hold any 64-bit value, which has at most 20. They are filled from the back, lowest
  // digit first, and the do-while makes 0 print as "0".
  char digits[24];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Write(digits + at, sizeof digits - at);
}

void WriteSpot(Spot spot) {
  WriteText(spot.placement == Placement::EndsAtGuard ? "ending " : "starting ");
  WriteNumber(spot.offset);
  WriteText(" bytes from a guard page");
}

// Output goes through write alone, since stdio or the heap may be halfway through an update when
// the signal arrives.
void ReportFault(int signal) {
  if (gCall.exportName != nullptr) {
    WriteText("\nfault in the plug-in during: ");
    WriteText(gCall.exportName);
    WriteText(" of [");
    for (size_t i = 0; i < gCall.size; ++i) {
      // The high nibble comes first: C3 gives index 12, 'C', then index 3, '3'.
      const char hex[] = {"0123456789ABCDEF"[gCall.text[i] >> 4],
                          "0123456789ABCDEF"[gCall.text[i] & 15], ' '};
      // The last byte leaves out its trailing space, so two bytes print as [C3 A9].
      Write(hex, i + 1 == gCall.size ? 2 : 3);
    }
    WriteText("] (input ");
    WriteSpot(gCall.spots.input);
    WriteText(") with room ");
    WriteNumber(gCall.room);
    WriteText(" (");
    WriteSpot(gCall.spots.room);
    WriteText(")\n");
  }
  // _exit runs no destructors or exit handlers, which could touch the state the fault left behind.
  // The status follows the shell's convention: signal 11 gives 139.
  _exit(128 + signal);
}

}  // namespace

// The handlers belong to the whole process, and the destructor puts back the default action rather
// than an earlier handler. Keep the lifetimes of two Sweeps apart, or the first to end takes the
// fault report from the other.
Sweep::Sweep(bool alsoLed) : alsoLed_(alsoLed), utf8Calls_(0xAC), utf16Calls_(0xDC) {
  struct sigaction action {};
  action.sa_handler = ReportFault;
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
}

Sweep::~Sweep() {
  signal(SIGSEGV, SIG_DFL);
  signal(SIGBUS, SIG_DFL);
  std::printf("(export, text, room, placement) calls compared: %zu\n", compared_);
}

void Sweep::Utf8(const Bytes& text, Coverage coverage, Rooms rooms) {
  Utf8Once(text, coverage, rooms);
  // A text of 5 bytes thus runs twice, as 5 bytes and as 69. An empty one also runs as the lead
  // alone.
  if (alsoLed_ && text.size() <= kShortCallBytes) Utf8Once(Led(text, 0x41), coverage, rooms);
}

void Sweep::Utf16BE(const Bytes& text, Coverage coverage, bool everyMark, Rooms rooms) {
  Utf16BEOnce(text, coverage, everyMark, rooms);
  if (alsoLed_ && text.size() <= kShortCallBytes) {
    Utf16BEOnce(Led(text, 0x00, 0x41), coverage, everyMark, rooms);
  }
}

// A `second` of 0 means a one-byte pattern. The lead is 64 bytes either way: 64 times 41, or 32
// times 00 41, which keeps UTF-16 units aligned.
Bytes Sweep::Led(const Bytes& text, uint8_t first, uint8_t second) {
  Bytes led;
  for (size_t i = 0; i < kShortCallBytes; i += second == 0 ? 1 : 2) {
    led.push_back(first);
    if (second != 0) led.push_back(second);
  }
  led.insert(led.end(), text.begin(), text.end());
  return led;
}

void Sweep::Utf8Once(const Bytes& text, Coverage coverage, Rooms rooms) {
  for (const LoadedExport& e : LoadedExports()) {
    if (!e.model->toUtf8) Check(e, text, coverage, rooms);
  }
}

void Sweep::Utf16BEOnce(const Bytes& text, Coverage coverage, bool everyMark, Rooms rooms) {
  const Bytes le = test::SwapUnits(text);
  for (const LoadedExport& e : LoadedExports()) {
    if (!e.model->toUtf8) continue;
    const std::string charset = e.model->charset;
    if (charset == "UTF-16BE") {
      Check(e, text, coverage, rooms);
    } else if (charset == "UTF-16LE") {
      Check(e, le, coverage, rooms);
    } else {
      Check(e, le, coverage, rooms);
      // Big-endian input needs no swap: 00 41 goes in as FE FF 00 41, while the call before had it
      // as 41 00.
      Bytes marked = test::Hex("FE FF");
      marked.insert(marked.end(), text.begin(), text.end());
      Check(e, marked, coverage, rooms);
      if (everyMark) {
        marked = test::Hex("FF FE");
        marked.insert(marked.end(), le.begin(), le.end());
        Check(e, marked, coverage, rooms);
      }
    }
  }
}

test::GuardedCalls& Sweep::CallsFor(const LoadedExport& e) {
  return e.model->toUtf8 ? utf16Calls_ : utf8Calls_;
}

// The model's outcome at each room, then the plug-in's at one spot or at all.
void Sweep::Check(const LoadedExport& e, const Bytes& text, Coverage coverage, Rooms rooms) {
  // Tested on entry only: a Check that reaches the limit still finishes its own cases, so
  // failures_ can pass kMaxFailures.
  if (stopped()) return;
  const auto model = [&](size_t room) {
    // Takes the next of the four slots in cases_, which is as many as the rooms below can need.
    // The model runs at the first spots only; its one outcome is the measure for every placement.
    Case& c = cases_[caseCount_++];
    c.room = room;
    CallsFor(e).Convert(e.model->model, text, kSpots[0].input, room, kSpots[0].room, c.want);
    if (!c.want.fault.empty()) ADD_FAILURE() << "the model: " << c.want.fault;
    return c.want.outcome.written.size();
  };
  caseCount_ = 0;
  // What the model writes with ample room is the exact room, so this call must come before the
  // others.
  const size_t exact = model(test::AmpleRoom(text));
  if (rooms == Rooms::FourEach) {
    model(exact);
    if (exact > 0) {
      const size_t characterShort = model(exact - 1);
      // If "A" and a 3-byte character make 4 bytes, room 3 lets only 1 be written, and the rooms
      // are ample, 4, 3 and 1. If the last character is a single byte, one byte short is already
      // one character short, and a further case would repeat it.
      if (characterShort != exact - 1) model(characterShort);
    }
  }
  for (size_t i = 0; i < caseCount_; ++i) {
    if (coverage == Coverage::EverySpot) {
      for (const Spots& spots : kSpots) Compare(e, text, cases_[i], spots);
    } else {
      // turn_ runs on across cases, exports and texts. With four cases each, the first Check takes
      // spots 0 to 3 and the next 4, 5, 0 and 1.
      Compare(e, text, cases_[i], kSpots[turn_++ % std::size(kSpots)]);
    }
  }
}

void Sweep::Compare(const LoadedExport& e, const Bytes& text, const Case& c, const Spots& spots) {
  ++compared_;
  gCall = {e.name.c_str(), text.data(), text.size(), c.room, spots};
  CallsFor(e).Convert(e.plugin, text, spots.input, c.room, spots.room, got_);
  // Cleared as soon as the call returns, so that a later fault in the test's own code is not
  // blamed on the plug-in.
  gCall.exportName = nullptr;
  if (got_.fault.empty() && got_.outcome == c.want.outcome) return;
  std::ostringstream what;
  what << e.name << " of [" << test::ToHex(text) << "] (" << text.size() << " bytes, input ";
  test::PrintTo(spots.input, &what);
  what << ") with room " << c.room << " (";
  test::PrintTo(spots.room, &what);
  what << "): ";
  // A fault the harness noted is reported in place of the outcome, even where the outcomes differ
  // too.
  if (!got_.fault.empty()) {
    what << got_.fault;
  } else {
    what << "got ";
    test::PrintTo(got_.outcome, &what);
    what << ", the model ";
    test::PrintTo(c.want.outcome, &what);
  }
  ADD_FAILURE() << what.str();
  // Equality, not >=, so the notice appears once even when the running Check adds more failures.
  if (++failures_ == kMaxFailures) ADD_FAILURE() << "stopping after " << kMaxFailures;
}

}  // namespace pelkam::verify
