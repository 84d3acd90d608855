// The vector paths block by block: texts shaped to put every unit value,
// every scalar value, every boundary character and every ill-formed or
// cut-off sequence into every lane of one to five 16-byte blocks, through
// the six exports against the model. Each call is made with the input and
// the room against guard pages on either side and at odd offsets from them,
// with the room ample, exact, one byte short and one character short, and
// is compared with the model on the result, both cursors, both counts and
// the bytes written, with the bytes around the room and the input intact.
// Under qemu-user a spread sample of the uniform blocks runs, every value
// near a boundary among it (PELKAM_VERIFY_ALL_BLOCKS=1 runs them all). In a
// build with vector paths a text short enough for the short-call routine runs
// twice: alone, and behind ASCII that puts it into the blocks.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "block_shapes.h"
#include "exports.h"
#include "harness.h"

#ifndef PELKAM_BLOCK_SWEEP_SAMPLE
#define PELKAM_BLOCK_SWEEP_SAMPLE 0
#endif
#ifndef PELKAM_BLOCK_SWEEP_LEAD
#define PELKAM_BLOCK_SWEEP_LEAD 1
#endif

namespace pelkam::verify {
namespace {

using test::Bytes;
using test::Placement;
using test::Spot;

// Input and room at each guard, and at offsets that leave every alignment
// of a 16-byte load and store to the lengths.
struct Spots {
  Spot input;
  Spot room;
};
constexpr Spots kSpots[] = {
    {{Placement::EndsAtGuard, 0}, {Placement::EndsAtGuard, 0}},
    {{Placement::StartsAtGuard, 0}, {Placement::StartsAtGuard, 0}},
    {{Placement::EndsAtGuard, 0}, {Placement::StartsAtGuard, 3}},
    {{Placement::StartsAtGuard, 1}, {Placement::EndsAtGuard, 0}},
    {{Placement::StartsAtGuard, 7}, {Placement::EndsAtGuard, 5}},
    {{Placement::EndsAtGuard, 9}, {Placement::StartsAtGuard, 14}},
};

bool SampleOnly() {
  static const bool sample =
      PELKAM_BLOCK_SWEEP_SAMPLE != 0 && std::getenv("PELKAM_VERIFY_ALL_BLOCKS") == nullptr;
  return sample;
}

// Under qemu, one value in 4, spread by a multiplicative hash so that
// every bit pattern turns up, and every value within 2 of a boundary.
bool Taken(uint32_t value) {
  if (!SampleOnly()) return true;
  if ((value * 0x9E3779B1u) >> 30 == 0) return true;
  for (const uint32_t edge : BoundaryCharacters()) {
    if (value + 2 >= edge && value <= edge + 2) return true;
  }
  for (const uint32_t edge : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu}) {
    if (value + 2 >= edge && value <= edge + 2) return true;
  }
  return false;
}

// A read or write of a guard page ends the process; this names the call it
// happened in. Each call only stores where its case is; the case is
// formatted when the signal comes.
struct CallInFlight {
  const char* exportName = nullptr;
  const uint8_t* text = nullptr;
  size_t size = 0;
  size_t room = 0;
  Spots spots{};
};
CallInFlight gCall;

// The process ends right after, so a short write is not retried.
void Write(const char* bytes, size_t count) {
  const ssize_t written = write(STDERR_FILENO, bytes, count);
  static_cast<void>(written);
}

void WriteText(const char* text) { Write(text, strlen(text)); }

void WriteNumber(size_t value) {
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

void ReportFault(int signal) {
  if (gCall.exportName != nullptr) {
    WriteText("\nfault in the plug-in during: ");
    WriteText(gCall.exportName);
    WriteText(" of [");
    for (size_t i = 0; i < gCall.size; ++i) {
      const char hex[] = {"0123456789ABCDEF"[gCall.text[i] >> 4],
                          "0123456789ABCDEF"[gCall.text[i] & 15], ' '};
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
  _exit(128 + signal);
}

enum class Coverage {
  OneSpotEach,  // the spots taken in turn, call by call
  EverySpot,
};

class Sweep {
 public:
  Sweep() : utf8Calls_(0xAC), utf16Calls_(0xDC) {
    struct sigaction action {};
    action.sa_handler = ReportFault;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
  }
  Sweep(const Sweep&) = delete;
  Sweep& operator=(const Sweep&) = delete;
  ~Sweep() {
    signal(SIGSEGV, SIG_DFL);
    signal(SIGBUS, SIG_DFL);
    std::printf("(export, text, room, placement) calls compared: %zu\n", compared_);
  }

  bool stopped() const { return failures_ >= kMaxFailures; }

  // Through the three FromUTF8 exports; a text short enough for the
  // short-call routine also behind a lead that sends it to the blocks.
  void Utf8(const Bytes& text, Coverage coverage) {
    Utf8Once(text, coverage);
    if (kLead && text.size() <= kShortCallBytes) Utf8Once(Led(text, 0x41), coverage);
  }

  void Utf16BE(const Bytes& text, Coverage coverage, bool everyMark) {
    Utf16BEOnce(text, coverage, everyMark);
    if (kLead && text.size() <= kShortCallBytes) {
      Utf16BEOnce(Led(text, 0x00, 0x41), coverage, everyMark);
    }
  }

 private:
  static constexpr size_t kMaxFailures = 10;
  // Calls of up to this many input bytes go to the short-call routine and
  // never reach the blocks. A lead of ASCII as long keeps every block's
  // place and puts the text behind it into the blocks.
  static constexpr size_t kShortCallBytes = 64;
  // A build without the blocks has nothing for the lead to reach.
  static constexpr bool kLead = PELKAM_BLOCK_SWEEP_LEAD != 0;

  static Bytes Led(const Bytes& text, uint8_t first, uint8_t second = 0) {
    Bytes led;
    for (size_t i = 0; i < kShortCallBytes; i += second == 0 ? 1 : 2) {
      led.push_back(first);
      if (second != 0) led.push_back(second);
    }
    led.insert(led.end(), text.begin(), text.end());
    return led;
  }

  void Utf8Once(const Bytes& text, Coverage coverage) {
    for (const LoadedExport& e : LoadedExports()) {
      if (!e.model->toUtf8) Check(e, text, coverage);
    }
  }

  // Through the three ToUTF8 exports, each in its order; the mark plug-in
  // reads it little-endian without a mark and big-endian behind FE FF, and
  // with `everyMark` also little-endian behind FF FE.
  void Utf16BEOnce(const Bytes& text, Coverage coverage, bool everyMark) {
    const Bytes le = test::SwapUnits(text);
    for (const LoadedExport& e : LoadedExports()) {
      if (!e.model->toUtf8) continue;
      const std::string charset = e.model->charset;
      if (charset == "UTF-16BE") {
        Check(e, text, coverage);
      } else if (charset == "UTF-16LE") {
        Check(e, le, coverage);
      } else {
        Check(e, le, coverage);
        Bytes marked = test::Hex("FE FF");
        marked.insert(marked.end(), text.begin(), text.end());
        Check(e, marked, coverage);
        if (everyMark) {
          marked = test::Hex("FF FE");
          marked.insert(marked.end(), le.begin(), le.end());
          Check(e, marked, coverage);
        }
      }
    }
  }

  test::GuardedCalls& CallsFor(const LoadedExport& e) {
    return e.model->toUtf8 ? utf16Calls_ : utf8Calls_;
  }

  // Ample, exact, one byte short, and one character short (room for all
  // but the last character the ample call writes); the model's outcome of
  // each, then the plug-in's at one spot or at all.
  void Check(const LoadedExport& e, const Bytes& text, Coverage coverage) {
    if (stopped()) return;
    const auto model = [&](size_t room) {
      Case& c = cases_[caseCount_++];
      c.room = room;
      CallsFor(e).Convert(e.model->model, text, kSpots[0].input, room, kSpots[0].room, c.want);
      if (!c.want.fault.empty()) ADD_FAILURE() << "the model: " << c.want.fault;
      return c.want.outcome.written.size();
    };
    caseCount_ = 0;
    const size_t exact = model(test::AmpleRoom(text));
    model(exact);
    if (exact > 0) {
      const size_t characterShort = model(exact - 1);
      if (characterShort != exact - 1) model(characterShort);
    }
    for (size_t i = 0; i < caseCount_; ++i) {
      if (coverage == Coverage::EverySpot) {
        for (const Spots& spots : kSpots) Compare(e, text, cases_[i], spots);
      } else {
        Compare(e, text, cases_[i], kSpots[turn_++ % std::size(kSpots)]);
      }
    }
  }

  struct Case {
    size_t room = 0;
    test::GuardedCalls::Observed want;
  };

  void Compare(const LoadedExport& e, const Bytes& text, const Case& c, const Spots& spots) {
    ++compared_;
    gCall = {e.name.c_str(), text.data(), text.size(), c.room, spots};
    CallsFor(e).Convert(e.plugin, text, spots.input, c.room, spots.room, got_);
    gCall.exportName = nullptr;
    if (got_.fault.empty() && got_.outcome == c.want.outcome) return;
    std::ostringstream what;
    what << e.name << " of [" << test::ToHex(text) << "] (" << text.size() << " bytes, input ";
    test::PrintTo(spots.input, &what);
    what << ") with room " << c.room << " (";
    test::PrintTo(spots.room, &what);
    what << "): ";
    if (!got_.fault.empty()) {
      what << got_.fault;
    } else {
      what << "got ";
      test::PrintTo(got_.outcome, &what);
      what << ", the model ";
      test::PrintTo(c.want.outcome, &what);
    }
    ADD_FAILURE() << what.str();
    if (++failures_ == kMaxFailures) ADD_FAILURE() << "stopping after " << kMaxFailures;
  }

  Case cases_[4];
  size_t caseCount_ = 0;
  test::GuardedCalls::Observed got_;
  test::GuardedCalls utf8Calls_;
  test::GuardedCalls utf16Calls_;
  size_t turn_ = 0;
  size_t compared_ = 0;
  size_t failures_ = 0;
};

// Every unit value, in both byte orders, filling one, two and three blocks.
class UniformUnits : public testing::TestWithParam<unsigned> {};
constexpr unsigned kUnitShards = 4;

TEST_P(UniformUnits, EveryUnitFillingBlocks) {
  Sweep sweep;
  const uint32_t size = 0x10000 / kUnitShards;
  for (uint32_t unit = GetParam() * size; unit < (GetParam() + 1) * size; ++unit) {
    if (!Taken(unit)) continue;
    for (unsigned blocks = 1; blocks <= 3; ++blocks) {
      sweep.Utf16BE(UniformUtf16BE(static_cast<uint16_t>(unit), blocks), Coverage::OneSpotEach,
                    false);
    }
    if (sweep.stopped()) return;
  }
}
INSTANTIATE_TEST_SUITE_P(BlockSweep, UniformUnits, testing::Range(0u, kUnitShards));

// Every scalar value's UTF-8 form filling one, two and three blocks: the
// first shard holds those below U+10000, the others a quarter each of the
// supplementary planes.
class UniformScalars : public testing::TestWithParam<unsigned> {};
constexpr unsigned kSupplementaryShards = 4;

TEST_P(UniformScalars, EveryScalarFillingBlocks) {
  Sweep sweep;
  const uint32_t size = 0x100000 / kSupplementaryShards;
  const uint32_t first = GetParam() == 0 ? 0 : 0x10000 + (GetParam() - 1) * size;
  const uint32_t end = GetParam() == 0 ? 0x10000 : first + size;
  for (uint32_t cp = first; cp < end; ++cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || !Taken(cp)) continue;
    for (unsigned blocks = 1; blocks <= 3; ++blocks) {
      sweep.Utf8(UniformUtf8(cp, blocks), Coverage::OneSpotEach);
    }
    if (sweep.stopped()) return;
  }
}
INSTANTIATE_TEST_SUITE_P(BlockSweep, UniformScalars, testing::Range(0u, kSupplementaryShards + 1));

// One special character or sequence at every offset of filler of each kind.
class Lanes : public testing::TestWithParam<FillerKind> {};

TEST_P(Lanes, Utf8SpecialAtEveryOffset) {
  Sweep sweep;
  ForEachUtf8LaneText(GetParam(), Utf8Specials(),
                      [&](const Bytes& text) { sweep.Utf8(text, Coverage::OneSpotEach); });
}

TEST_P(Lanes, Utf16SpecialAtEveryOffset) {
  Sweep sweep;
  ForEachUtf16BELaneText(GetParam(), Utf16BESpecials(), [&](const Bytes& text) {
    sweep.Utf16BE(text, Coverage::EverySpot, true);
  });
}
INSTANTIATE_TEST_SUITE_P(BlockSweep, Lanes, testing::ValuesIn(kFillerKinds),
                         [](const testing::TestParamInfo<FillerKind>& info) {
                           return Name(info.param);
                         });

TEST(BlockSweep, BoundaryPairsTakingTurns) {
  Sweep sweep;
  ForEachUtf8PairText([&](const Bytes& text) { sweep.Utf8(text, Coverage::EverySpot); });
  ForEachUtf16BEPairText(
      [&](const Bytes& text) { sweep.Utf16BE(text, Coverage::EverySpot, true); });
}

TEST(BlockSweep, RandomBlocksOfBoundaryClasses) {
  Sweep sweep;
  ForEachRandomUtf8Text(9, 20000,
                        [&](const Bytes& text) { sweep.Utf8(text, Coverage::EverySpot); });
  ForEachRandomUtf16BEText(
      10, 20000, [&](const Bytes& text) { sweep.Utf16BE(text, Coverage::EverySpot, true); });
}

}  // namespace
}  // namespace pelkam::verify
