// SPDX-License-Identifier: MIT
// The UTF-16 -> UTF-8 routine this build uses (vector blocks where the
// target has them) against the character-at-a-time routine it must equal,
// on the inputs where block code goes wrong: every length and alignment
// around block edges, a room limit at every offset, an error or a cut at
// every position, and pairs that straddle blocks. Inputs end at a guard page
// so a read past the count faults; outputs end at one and are canary-filled,
// so a write past the room faults and a write behind the last character is
// seen. In a scalar build both sides are the same routine, and the guard and
// canary checks still hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "harness.h"
#include "utf16_to_utf8.h"
#include "vector_bench.h"

namespace pelkam::test {
namespace {

using charset::ByteOrder;
using charset::Cursors;
using charset::kUnitBytes;
using charset::Utf16ToUtf8;

using Units = std::vector<uint16_t>;

Bytes Serialize(const Units& units, ByteOrder order) {
  Bytes bytes;
  for (const uint16_t unit : units) {
    const auto high = static_cast<uint8_t>(unit >> 8);
    const auto low = static_cast<uint8_t>(unit);
    bytes.push_back(order == ByteOrder::BigEndian ? high : low);
    bytes.push_back(order == ByteOrder::BigEndian ? low : high);
  }
  return bytes;
}

template <charset::Path kPath>
Routine RoutineFor(ByteOrder order) {
  return order == ByteOrder::BigEndian ? Through<Utf16ToUtf8, ByteOrder::BigEndian, kPath>
                                       : Through<Utf16ToUtf8, ByteOrder::LittleEndian, kPath>;
}

Routine BlocksFor(ByteOrder order) {
  return order == ByteOrder::BigEndian ? ByBlocks<Utf16ToUtf8, ByteOrder::BigEndian>
                                       : ByBlocks<Utf16ToUtf8, ByteOrder::LittleEndian>;
}

// The bench, with lone low surrogates behind the input count: a block that
// read them would see an error where the count says the input ends.
class Bench {
 public:
  Outcome Scalar(ByteOrder order, const Bytes& input, size_t count, size_t inAlign, size_t room,
                 size_t outAlign) {
    return bench_.Run(RoutineFor<charset::Path::Scalar>(order), input, count, inAlign, room,
                      outAlign);
  }
  bool Agree(ByteOrder order, const Bytes& input, size_t count, size_t inAlign, size_t room,
             size_t outAlign) {
    // The blocks at every length, so that short inputs reach them too, and
    // what the plug-ins run, short calls by their own routine.
    const bool blocks = bench_.Agree(BlocksFor(order), RoutineFor<charset::Path::Scalar>(order),
                                     input, count, inAlign, room, outAlign,
                                     order == ByteOrder::BigEndian ? "BE blocks" : "LE blocks");
    if (count > charset::kShortTextBytes) return blocks;
    return bench_.Agree(RoutineFor<charset::Path::Vector>(order),
                        RoutineFor<charset::Path::Scalar>(order), input, count, inAlign, room,
                        outAlign, order == ByteOrder::BigEndian ? "BE" : "LE") &&
           blocks;
  }

 private:
  VectorBench bench_{0xDC};
};

// Characters by UTF-8 length, each class with its boundaries.
const std::vector<std::vector<uint32_t>>& Classes() {
  static const std::vector<std::vector<uint32_t>> classes = {
      {0x00, 0x20, 0x41, 0x65, 0x7F},
      {0x80, 0xE9, 0x416, 0x5D0, 0x627, 0x7FF},
      {0x800, 0x905, 0x4E2D, 0xAC00, 0xD7FF, 0xE000, 0xFEFF, 0xFFFF},
      {0x10000, 0x1F600, 0x1F64F, 0x10FFFF},
  };
  return classes;
}

void Append(Units& units, uint32_t cp) {
  if (cp < 0x10000) {
    units.push_back(static_cast<uint16_t>(cp));
  } else {
    units.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    units.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  }
}

// Runs of 1..maxRun characters, each run from one of the chosen classes, so
// blocks of every shape follow each other and pairs land on every offset.
Units Text(std::vector<int> classes, size_t units, unsigned maxRun, unsigned seed) {
  std::mt19937 random(seed);
  Units text;
  while (text.size() < units) {
    const auto& pool = Classes()[classes[random() % classes.size()]];
    const unsigned run = 1 + random() % maxRun;
    for (unsigned i = 0; i < run; ++i) Append(text, pool[random() % pool.size()]);
  }
  text.resize(units);  // may cut a pair: a high surrogate at the end
  return text;
}

struct NamedText {
  const char* name;
  Units units;
};

std::vector<NamedText> Texts(size_t units) {
  return {
      {"ascii", Text({0}, units, 40, 1)},
      {"two-byte", Text({1}, units, 40, 2)},
      {"three-byte", Text({2}, units, 40, 3)},
      {"pairs", Text({3}, units, 40, 4)},
      {"ascii and two-byte", Text({0, 1}, units, 12, 5)},
      {"ascii and three-byte", Text({0, 2}, units, 12, 6)},
      {"ascii and pairs", Text({0, 3}, units, 6, 7)},
      {"two- and three-byte", Text({1, 2}, units, 6, 8)},
      {"three-byte and pairs", Text({2, 3}, units, 6, 9)},
      {"everything, short runs", Text({0, 1, 2, 3}, units, 3, 10)},
      {"everything, long runs", Text({0, 1, 2, 3}, units, 30, 11)},
  };
}

constexpr ByteOrder kOrders[] = {ByteOrder::LittleEndian, ByteOrder::BigEndian};

// Every length from 0 to 200 bytes (odd ones end in half a unit, some cut a
// pair) at every input alignment, with ample room.
TEST(VectorUtf16ToUtf8, EveryLengthAndAlignment) {
  Bench bench;
  for (const NamedText& text : Texts(100)) {
    SCOPED_TRACE(text.name);
    for (const ByteOrder order : kOrders) {
      const Bytes input = Serialize(text.units, order);
      for (size_t count = 0; count <= input.size(); ++count) {
        for (size_t align = 0; align < 16; ++align) {
          if (!bench.Agree(order, input, count, align, AmpleRoom(count),
                           (align * 5 + count) % 16)) {
            return;
          }
        }
      }
    }
  }
}

// Room for every number of bytes up to the whole output, so the room ends
// at every offset of every block and inside every character.
TEST(VectorUtf16ToUtf8, RoomAtEveryOffset) {
  Bench bench;
  for (const NamedText& text : Texts(90)) {
    SCOPED_TRACE(text.name);
    for (const ByteOrder order : kOrders) {
      const Bytes input = Serialize(text.units, order);
      for (const size_t count : {input.size(), input.size() - 3, size_t{100}}) {
        for (size_t room = 0; room <= AmpleRoom(count); ++room) {
          if (!bench.Agree(order, input, count, room % 3, room, room % 16)) return;
        }
      }
    }
  }
}

// Long runs of 2-byte text, which the kernel hands to its 2-byte run only
// when the budget is long: a room limit at every seventh byte and a lone
// low surrogate at every fifth unit, so that the run stops at the room, at
// the fault and at all-ASCII pairs at every offset of its pairs. Two texts
// open with a block the 2-byte run must not be given (it would take none
// of it): one of 3-byte characters, one whose largest unit is U+0800.
TEST(VectorUtf16ToUtf8, LongTwoByteRuns) {
  Bench bench;
  const Units twoByte = Text({1}, 480, 40, 12);
  const auto opening = [&](std::initializer_list<uint16_t> block) {
    Units units(block);
    units.insert(units.end(), twoByte.begin() + 8, twoByte.end());
    return units;
  };
  const NamedText texts[] = {
      {"two-byte", twoByte},
      {"ascii and two-byte", Text({1, 0, 1}, 480, 12, 13)},
      {"opens with 3-byte", opening({0x4E2D, 0x41, 0x416, 0x905, 0xAC00, 0x20, 0xE9, 0xFFFF})},
      {"opens with U+0800", opening({0x416, 0x800, 0x20, 0x5D0, 0x7FF, 0x41, 0x627, 0xE9})},
  };
  for (const NamedText& text : texts) {
    SCOPED_TRACE(text.name);
    for (const ByteOrder order : kOrders) {
      const Bytes input = Serialize(text.units, order);
      for (size_t room = 0; room <= AmpleRoom(input.size()); room += 7) {
        if (!bench.Agree(order, input, input.size(), room % 16, room, room % 5)) return;
      }
      for (size_t at = 0; at < text.units.size(); at += 5) {
        Units units = text.units;
        units[at] = 0xDC00;
        if (at > 0 && (units[at - 1] & 0xFC00) == 0xD800) units[at - 1] = 0x41;
        const Bytes faulty = Serialize(units, order);
        if (!bench.Agree(order, faulty, faulty.size(), at % 16, AmpleRoom(faulty.size()), 3)) {
          return;
        }
      }
    }
  }
}

// An ill-formed or cut-off unit at every position: the call must stop at
// it exactly, with ample room, with none, and with room that ends just
// before it.
TEST(VectorUtf16ToUtf8, ErrorAtEveryPosition) {
  struct Fault {
    const char* name;
    Units units;
    bool endsInput;   // the input stops right behind it
    bool cutLowHalf;  // and one byte of a low half follows
  };
  const Fault faults[] = {
      {"lone low surrogate", {0xDC00}, false, false},
      {"last low surrogate alone", {0xDFFF}, false, false},
      {"last high surrogate before a 3-byte unit", {0xDBFF, 0xAC00}, false, false},
      {"high surrogate before ASCII", {0xD800, 0x0041}, false, false},
      {"high surrogate before a high one", {0xDBFF, 0xD800}, false, false},
      {"high surrogate before a 3-byte unit", {0xD83D, 0x4E2D}, false, false},
      {"high surrogate at the end", {0xD83D}, true, false},
      {"pair cut after one byte of its low half", {0xD83D}, true, true},
  };
  Bench bench;
  for (const NamedText& text : Texts(64)) {
    SCOPED_TRACE(text.name);
    for (const Fault& fault : faults) {
      SCOPED_TRACE(fault.name);
      for (size_t at = 0; at < text.units.size(); ++at) {
        Units units(text.units.begin(), text.units.begin() + static_cast<ptrdiff_t>(at));
        // Do not leave a high surrogate right before the fault.
        if (!units.empty() && (units.back() & 0xFC00) == 0xD800) units.back() = 0x41;
        units.insert(units.end(), fault.units.begin(), fault.units.end());
        if (!fault.endsInput) {
          units.insert(units.end(), text.units.begin() + static_cast<ptrdiff_t>(at),
                       text.units.end());
        }
        for (const ByteOrder order : kOrders) {
          Bytes input = Serialize(units, order);
          if (fault.cutLowHalf) {
            input.push_back(order == ByteOrder::BigEndian ? 0xDC : 0x00);
          }
          const Outcome ample =
              bench.Scalar(order, input, input.size(), 0, AmpleRoom(input.size()), 0);
          const size_t before = ample.written.size();
          for (const size_t room : {AmpleRoom(input.size()), size_t{0}, before, before - 1}) {
            if (room > AmpleRoom(input.size())) continue;
            if (!bench.Agree(order, input, input.size(), at % 16, room, (at + room) % 16)) return;
          }
        }
      }
    }
  }
}

// Every unit value in blocks behind one to five ASCII blocks, so that four
// blocks of it fill a step of the ASCII runs at every block of the step.
// The steps test and narrow units in raw byte order; read in the wrong
// order, a unit with a zero low byte (U+0100, U+4E00) passes for ASCII.
TEST(VectorUtf16ToUtf8, EveryUnitBehindAsciiBlocks) {
  Bench bench;
  for (const ByteOrder order : kOrders) {
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
      for (unsigned asciiBlocks = 1; asciiBlocks <= 5; ++asciiBlocks) {
        Units units(asciiBlocks * 8, static_cast<uint16_t>(0x20 + unit % 0x5F));
        units.insert(units.end(), 32, static_cast<uint16_t>(unit));
        units.insert(units.end(), {0x41, 0x42, 0x43});
        const Bytes input = Serialize(units, order);
        if (!bench.Agree(order, input, input.size(), 0, AmpleRoom(input.size()), unit % 16)) {
          return;
        }
      }
    }
  }
}

#if PELKAM_CHARSET_SIMD
// A run routine of the kernel, in the byte order of its input.
using RunRoutine = charset::simd::utf16_to_utf8::RunEnd (*)(const uint8_t*, uint8_t*, ptrdiff_t);

RunRoutine BmpRunFor(ByteOrder order) {
  namespace simd = charset::simd;
  return order == ByteOrder::BigEndian
             ? &simd::utf16_to_utf8::ConvertBmpRun<simd::Isa, ByteOrder::BigEndian>
             : &simd::utf16_to_utf8::ConvertBmpRun<simd::Isa, ByteOrder::LittleEndian>;
}

RunRoutine TwoByteRunFor(ByteOrder order) {
  namespace simd = charset::simd;
  return order == ByteOrder::BigEndian
             ? &simd::utf16_to_utf8::ConvertTwoByteRun<simd::Isa, ByteOrder::BigEndian>
             : &simd::utf16_to_utf8::ConvertTwoByteRun<simd::Isa, ByteOrder::LittleEndian>;
}

RunRoutine ThreeByteRunFor(ByteOrder order) {
  namespace simd = charset::simd;
  return order == ByteOrder::BigEndian
             ? &simd::utf16_to_utf8::ConvertThreeByteRun<simd::Isa, ByteOrder::BigEndian>
             : &simd::utf16_to_utf8::ConvertThreeByteRun<simd::Isa, ByteOrder::LittleEndian>;
}

// One call of `run` over `input`, with room for a block's most output per
// block, must stop after `taken` bytes and write what the character loop
// writes for them.
void ExpectRunStops(RunRoutine run, const Bytes& input, ByteOrder order, size_t taken,
                    const std::string& what) {
  namespace simd = charset::simd;
  Bytes out(input.size() / simd::kUtf16BlockBytes * simd::kUtf8BlockRoom);
  const simd::utf16_to_utf8::RunEnd end =
      run(input.data(), out.data(), simd::Utf16BlockBudget(input.size(), out.size()));
  out.resize(static_cast<size_t>(end.dst - out.data()));
  const auto read = static_cast<size_t>(end.src - input.data());
  if (order == ByteOrder::BigEndian) {
    ExpectPieceTook<Utf16ToUtf8, ByteOrder::BigEndian>(input, read, out, taken, what);
  } else {
    ExpectPieceTook<Utf16ToUtf8, ByteOrder::LittleEndian>(input, read, out, taken, what);
  }
}

// A run of blocks below U+D800, or of ASCII and 3-byte characters, must be
// taken by the vector blocks to its end. Whatever they leave, the character
// loop converts just as well, so only this sees a block shape that the
// vector code has stopped taking.
TEST(VectorUtf16ToUtf8, RunsTakeEveryBmpBlock) {
  struct Shape {
    const char* name;
    std::vector<int> classes;
    bool belowSurrogates;  // units from D800 up are lowered to D7FF
    bool runMayStop;       // at a block of 2-byte and E000.. units, which the kernel takes
  };
  const Shape shapes[] = {
      {"ascii", {0}, false, false},
      {"two-byte", {1}, false, false},
      {"three-byte", {2}, false, false},
      {"ascii and two-byte", {0, 1}, false, false},
      {"ascii and three-byte", {0, 2}, false, false},
      {"two- and three-byte below D800", {1, 2}, true, false},
      {"all three below D800", {0, 1, 2}, true, false},
      {"all three", {0, 1, 2}, false, true},
  };
  for (const Shape& shape : shapes) {
    for (unsigned seed = 0; seed < 40; ++seed) {
      Units units = Text(shape.classes, 8 * (1 + seed % 9), 1 + seed % 12, seed);
      if (shape.belowSurrogates) {
        for (uint16_t& unit : units) unit = std::min<uint16_t>(unit, 0xD7FF);
      }
      for (const ByteOrder order : kOrders) {
        const Bytes input = Serialize(units, order);
        namespace simd = charset::simd;
        const size_t blocks = input.size() / simd::kUtf16BlockBytes;
        Bytes out(blocks * simd::kUtf8BlockRoom);
        // Run after run while they get on: one ends where the long run of
        // ASCII and 3-byte blocks it handed on ends.
        ptrdiff_t budget = simd::Utf16BlockBudget(input.size(), out.size());
        simd::utf16_to_utf8::RunEnd end{input.data(), out.data()};
        for (;;) {
          const simd::utf16_to_utf8::RunEnd next = BmpRunFor(order)(end.src, end.dst, budget);
          if (next.src == end.src) break;
          budget -= next.src - end.src;
          end = next;
        }
        ASSERT_TRUE(shape.runMayStop || end.src == input.data() + input.size())
            << shape.name << " seed " << seed << (order == ByteOrder::BigEndian ? " BE" : " LE")
            << ": the run stopped at byte " << (end.src - input.data()) << " of [" << ToHex(input)
            << "]";
        // And the kernel around the runs, which must hand them the blocks.
        Cursors c{input.data(), input.size(), out.data(), out.size()};
        if (order == ByteOrder::BigEndian) {
          simd::ConvertUtf16ToUtf8Blocks<simd::Isa, ByteOrder::BigEndian>(c);
        } else {
          simd::ConvertUtf16ToUtf8Blocks<simd::Isa, ByteOrder::LittleEndian>(c);
        }
        ASSERT_EQ(c.left, 0u) << shape.name << " seed " << seed << ": the kernel stopped at byte "
                              << (c.src - input.data()) << " of [" << ToHex(input) << "]";
      }
    }
  }
}

// The 3-byte steps take two blocks at a time exactly while all sixteen
// units are 3-byte characters, and write the bytes of the character loop.
// A pair they refuse goes on to the block path, which converts it just as
// well, so only this sees a step that has stopped taking its shape; and a
// unit next to the range (0x7FF, a surrogate) in any lane must stop it.
template <ByteOrder kOrder>
void ExpectThreeByteSteps(const Units& units, size_t unitsTaken, const std::string& what) {
  namespace simd = charset::simd;
  const Bytes input = Serialize(units, kOrder);
  Bytes out(input.size() / simd::kUtf16BlockBytes * simd::kUtf8BlockRoom);
  const ptrdiff_t before = simd::Utf16BlockBudget(input.size(), out.size());
  ptrdiff_t budget = before;
  simd::utf16_to_utf8::RunEnd at{input.data(), out.data()};
  simd::utf16_to_utf8::ConvertThreeByteSteps<simd::Isa, kOrder>(at, budget);
  const auto read = static_cast<size_t>(at.src - input.data());
  out.resize(static_cast<size_t>(at.dst - out.data()));
  ASSERT_NO_FATAL_FAILURE(
      (ExpectPieceTook<Utf16ToUtf8, kOrder>(input, read, out, kUnitBytes * unitsTaken, what)));
  ASSERT_EQ(budget, before - static_cast<ptrdiff_t>(read)) << what;
}

TEST(VectorUtf16ToUtf8, ThreeByteStepsTakeTheirPairs) {
  const uint16_t edges[] = {0x800, 0x801, 0x4E2D, 0xD7FF, 0xE000, 0xFEFF, 0xFFFF};
  std::mt19937 random(16);
  const auto threeByte = [&](size_t i) {
    if (i % 3 == 0) return edges[random() % std::size(edges)];
    const uint16_t unit = static_cast<uint16_t>(0x800 + random() % (0x10000 - 0x800 - 0x800));
    return static_cast<uint16_t>(unit < 0xD800 ? unit : unit + 0x800);
  };
  for (size_t blocks = 0; blocks <= 7; ++blocks) {
    Units units(8 * blocks);
    for (size_t i = 0; i < units.size(); ++i) units[i] = threeByte(i);
    const size_t taken = blocks / 2 * 16;
    const std::string what = std::to_string(blocks) + " blocks";
    ExpectThreeByteSteps<ByteOrder::LittleEndian>(units, taken, what + " LE");
    ExpectThreeByteSteps<ByteOrder::BigEndian>(units, taken, what + " BE");
  }
  // Three pairs, the second with one unit that is not a 3-byte character.
  const uint16_t others[] = {0x0, 0x7F, 0x80, 0x7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF};
  for (const uint16_t other : others) {
    for (size_t lane = 0; lane < 16; ++lane) {
      Units units(48);
      for (size_t i = 0; i < units.size(); ++i) units[i] = threeByte(i);
      units[16 + lane] = other;
      const std::string what =
          ToHex(Bytes{static_cast<uint8_t>(other >> 8), static_cast<uint8_t>(other)}) +
          " in lane " + std::to_string(lane);
      ExpectThreeByteSteps<ByteOrder::LittleEndian>(units, 16, what + " LE");
      ExpectThreeByteSteps<ByteOrder::BigEndian>(units, 16, what + " BE");
    }
  }
}

// The run of 2-byte text takes every block below 0x800 two at a time, an
// all-ASCII one among them too, and stops exactly: behind the first pair of
// all-ASCII blocks, or at the first block with a unit from 0x800 up (a
// 3-byte character or a surrogate), taking the block before it when that
// opens a pair. What it leaves, ConvertBmpRun takes just as well, so only
// this sees a run that stops early or late.
TEST(VectorUtf16ToUtf8, TwoByteRunTakesItsBlocks) {
  std::mt19937 random(5);
  const auto pick = [&](int cls) {
    const auto& pool = Classes()[cls];
    return static_cast<uint16_t>(pool[random() % pool.size()]);
  };
  // 'T': ASCII among 2-byte letters, 'P': 2-byte letters only, 'A': ASCII
  // only; stoppers: '3' a 3-byte unit, 'S' a surrogate, 'E' all U+0800 (the
  // least 3-byte unit, its bits alone in a pair with 'Z', all U+0000).
  const auto block = [&](char kind) {
    Units units(8);
    for (uint16_t& unit : units) {
      unit = kind == 'A'   ? pick(0)
             : kind == 'P' ? pick(1)
             : kind == 'E' ? uint16_t{0x800}
             : kind == 'Z' ? uint16_t{0}
                           : pick(random() % 2 == 0 ? 0 : 1);
    }
    if (kind == 'T' || kind == '3' || kind == 'S') units[random() % 8] = pick(1);
    if (kind == '3') units[random() % 8] = pick(2);
    if (kind == 'S') units[random() % 8] = static_cast<uint16_t>(0xD800 + random() % 0x800);
    return units;
  };
  for (unsigned seed = 0; seed < 600; ++seed) {
    // Blocks the run takes: no pair of them, counted from the start, is
    // all ASCII.
    std::string kinds;
    const size_t taken = seed % 13;
    while (kinds.size() < taken) {
      const char kind = "TPA"[random() % 3];
      if (kind == 'A' && kinds.size() % 2 == 1 && kinds.back() == 'A') continue;
      kinds += kind;
    }
    if (!kinds.empty() && kinds[0] == 'A') kinds[0] = 'T';  // a run starts in 2-byte text
    size_t end = kinds.size();
    switch (seed % 5) {
      case 0:  // an all-ASCII pair, taken, then a block it must not take
        if (kinds.size() % 2 == 1) kinds += 'P';
        kinds += "AAT";
        end = kinds.size() - 1;
        break;
      case 1:
        kinds += "3T";
        break;
      case 2:
        kinds += "ST";
        break;
      case 3:
        kinds += kinds.size() % 2 == 0 ? "EZ" : "E";
        break;
      default:  // the input ends
        break;
    }
    Units units;
    for (const char kind : kinds) {
      const Units next = block(kind);
      units.insert(units.end(), next.begin(), next.end());
    }
    for (const ByteOrder order : kOrders) {
      const Bytes input = Serialize(units, order);
      const std::string what = kinds + (order == ByteOrder::BigEndian ? " BE" : " LE") + ": [" +
                               ToHex(input) + "]";
      ASSERT_NO_FATAL_FAILURE(ExpectRunStops(TwoByteRunFor(order), input, order,
                                             charset::simd::kUtf16BlockBytes * end, what));
    }
  }
}

// The run of ASCII and 3-byte blocks takes every block of that kind, by
// pairs, by the 3-byte steps or alone at the end, and a block with a 2-byte
// unit among 3-byte ones below U+D800 in any place of a pair; it stops
// exactly at the first block that is all ASCII, all below U+0800, holds a
// surrogate, or mixes a 2-byte unit with one from U+E000 up. What it
// leaves, ConvertBmpRun and the high blocks take just as well, so only
// this sees a run that stops early.
TEST(VectorUtf16ToUtf8, ThreeByteRunTakesItsBlocks) {
  namespace simd = charset::simd;
  std::mt19937 random(3);
  const auto block = [&](unsigned kind) {
    // 0: ASCII and 3-byte, 1: 3-byte only, 2: ASCII only, 3: ASCII and
    // 2-byte, 4: a surrogate among them, 5: a 2-byte unit among 3-byte
    // ones below U+D800, 6: the same with a unit from U+E000 up.
    Units units(8);
    for (uint16_t& unit : units) {
      const auto& pool =
          Classes()[kind == 3 ? random() % 2 : kind == 1 || random() % 2 == 0 ? 2 : 0];
      unit = static_cast<uint16_t>(pool[random() % pool.size()]);
      if (kind >= 5) unit = std::min<uint16_t>(unit, 0xD7FF);
    }
    const size_t lane = random() % 8;
    const size_t other = (lane + 1 + random() % 7) % 8;
    if (kind == 0) units[lane] = 0x4E2D;
    if (kind == 2) std::fill(units.begin(), units.end(), uint16_t{0x41});
    if (kind == 3) units[lane] = 0x7FF;
    if (kind == 4) units[lane] = static_cast<uint16_t>(0xD800 + random() % 0x800);
    if (kind >= 5) units[lane] = random() % 2 == 0 ? 0x80 : 0x7FF;
    if (kind == 5) units[other] = 0x800;
    if (kind == 6) units[other] = static_cast<uint16_t>(0xE000 + random() % 0x2000);
    return units;
  };
  const unsigned takenKinds[] = {0, 1, 1, 5};
  const unsigned stopKinds[] = {2, 3, 4, 6};
  for (unsigned seed = 0; seed < 500; ++seed) {
    const size_t taken = 1 + seed % 11;
    Units units;
    for (size_t i = 0; i < taken; ++i) {
      const Units next = block(takenKinds[random() % std::size(takenKinds)]);
      units.insert(units.end(), next.begin(), next.end());
    }
    const unsigned stop = seed % 5;  // 4: none, the input ends
    if (stop < 4) {
      const Units next = block(stopKinds[stop]);
      units.insert(units.end(), next.begin(), next.end());
    }
    for (const ByteOrder order : kOrders) {
      const Bytes input = Serialize(units, order);
      const std::string what = "seed " + std::to_string(seed) +
                               (order == ByteOrder::BigEndian ? " BE" : " LE") + ": [" +
                               ToHex(input) + "]";
      ASSERT_NO_FATAL_FAILURE(
          ExpectRunStops(ThreeByteRunFor(order), input, order, 16 * taken, what));
    }
  }
}

// ConvertBmpRun hands a run on to ConvertThreeByteRun exactly at the last
// of kRow blocks with a unit from U+0800 up (3-byte characters, with ASCII
// or 2-byte ones) and no all-ASCII block between them (a 2-byte block
// neither counts nor breaks the row);
// ConvertThreeByteRun stops at an all-ASCII block, which ConvertBmpRun
// itself takes, so where one call of ConvertBmpRun ends shows whether and
// where it handed on. Handing on too early, too late or never converts the
// same bytes, so only this sees it. The count is a tuning knob: the rows
// are placed around whatever it is, longer ones handed on, shorter not.
TEST(VectorUtf16ToUtf8, BmpRunHandsOnRowsOfThreeByteBlocks) {
  namespace simd = charset::simd;
  constexpr size_t kRow = simd::utf16_to_utf8::kThreeByteRunAfter;
  static_assert(kRow >= 16, "the rows below need room on either side of the count");
  // P: 3-byte characters only; M: ASCII among 3-byte ones (Korean); A: all
  // ASCII; B: a 2-byte unit among 3-byte ones; T: 2-byte units only.
  const auto block = [](char kind, size_t i) {
    Units units(8);
    for (size_t lane = 0; lane < 8; ++lane) {
      const auto cjk = static_cast<uint16_t>(0x4E00 + (i * 8 + lane) * 97 % 0x5000);
      units[lane] = kind == 'A' ? uint16_t{0x61} : kind == 'T' ? uint16_t{0x430} : cjk;
    }
    if (kind == 'M') units[i % 8] = 0x20;
    if (kind == 'B') units[i % 8] = 0xE9;
    return units;
  };
  const auto repeat = [](char kind, size_t n) { return std::string(n, kind); };
  struct Case {
    std::string blocks;
    size_t end;  // the block the one call stops at; npos: all of them
  };
  constexpr size_t kAll = std::string::npos;
  const Case cases[] = {
      {repeat('P', kRow + 2) + "AP", kRow + 2},
      {repeat('P', kRow) + "AP", kRow},
      {repeat('P', kRow - 1) + "MPPAP", kRow + 2},
      {repeat('M', kRow) + repeat('P', 26) + "AP", kRow + 26},
      {repeat('M', kRow + 36) + "AM", kRow + 36},
      {repeat('P', kRow - 2) + "AP", kAll},
      {repeat('P', 10) + "A" + repeat('P', kRow - 9) + "APP", kAll},
      {repeat('P', 12) + "T" + repeat('P', kRow - 11) + "AP", kRow + 2},
      {repeat('P', 12) + "T" + repeat('P', kRow - 13) + "AP", kAll},
      {repeat('P', 5) + "B" + repeat('P', kRow) + "APP", kRow + 6},
      {repeat('P', kRow - 1) + "A" + repeat('P', kRow + 2) + "AP", 2 * kRow + 2},
      {repeat('M', 10) + "B" + repeat('M', kRow - 2) + "A" + repeat('M', 3), kRow + 9},
      {repeat('M', 10) + "B" + repeat('M', kRow - 12) + "A" + repeat('M', 3), kAll},
      {repeat('M', kRow - 1) + "BMMAM", kRow + 2},
      {repeat('M', kRow - 2) + "BAM", kAll},
  };
  for (const Case& c : cases) {
    Units units;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      const Units next = block(c.blocks[i], i);
      units.insert(units.end(), next.begin(), next.end());
    }
    const size_t endBlock = c.end == kAll ? c.blocks.size() : c.end;
    for (const ByteOrder order : kOrders) {
      const std::string what = c.blocks + (order == ByteOrder::BigEndian ? " BE" : " LE");
      ASSERT_NO_FATAL_FAILURE(ExpectRunStops(BmpRunFor(order), Serialize(units, order), order,
                                             simd::kUtf16BlockBytes * endBlock, what));
    }
  }
}

// A block of ASCII and surrogate pairs, with pairs at every placement, one
// of them perhaps a high half in the last lane whose low half opens the
// next block: the high-block path must take it, all of it but that high
// half, and write the bytes of the character loop. Refused, the character
// loop converts it just as well, so only this sees a pair path that has
// stopped taking its shape.
template <ByteOrder kOrder>
void ExpectPairBlockTaken(const Units& units, size_t unitsTaken, const std::string& what) {
  namespace simd = charset::simd;
  const Bytes input = Serialize(units, kOrder);
  Bytes out(48);
  Cursors c{input.data(), input.size(), out.data(), out.size()};
  const bool taken = simd::utf16_to_utf8::ConvertHighBlock<simd::Isa>(
      c, simd::utf16_to_utf8::LoadUnits<simd::Isa, kOrder>(input.data()));
  ASSERT_TRUE(taken) << what << ": [" << ToHex(input) << "] refused";
  out.resize(out.size() - c.room);
  ExpectPieceTook<Utf16ToUtf8, kOrder>(input, input.size() - c.left, out, kUnitBytes * unitsTaken,
                                       what);
}

TEST(VectorUtf16ToUtf8, PairBlocksTakeEveryPlacement) {
  const uint32_t supplementary[] = {0x10000, 0x103FF,  0x10400, 0x1F600,
                                    0xFFFFF, 0x100000, 0x10FFFF};
  // Bit k: a pair starts at lane k.
  for (unsigned placement = 1; placement < 256; ++placement) {
    if ((placement & placement << 1) != 0 || (placement & 0x7F) == 0) continue;
    Units units;
    unsigned pick = placement;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((placement >> lane & 1) != 0) {
        Append(units, supplementary[pick++ % std::size(supplementary)]);
        ++lane;
      } else {
        units.push_back(static_cast<uint16_t>(0x20 + 11 * lane));
      }
    }
    units.insert(units.end(), 8, 0x41);
    const size_t unitsTaken = (placement & 0x80) != 0 ? 7 : 8;
    const std::string what = "pairs at " + std::to_string(placement);
    ExpectPairBlockTaken<ByteOrder::LittleEndian>(units, unitsTaken, what + " LE");
    ExpectPairBlockTaken<ByteOrder::BigEndian>(units, unitsTaken, what + " BE");
  }
}
#endif

// Random units of every kind, surrogates on their own included, at random
// lengths, alignments and rooms.
TEST(VectorUtf16ToUtf8, RandomUnits) {
  std::mt19937 random(2024);
  const uint16_t kinds[][2] = {{0x0000, 0x007F}, {0x0080, 0x07FF}, {0x0800, 0xD7FF},
                               {0xD800, 0xDBFF}, {0xDC00, 0xDFFF}, {0xE000, 0xFFFF}};
  Bench bench;
  for (int round = 0; round < 3000; ++round) {
    // Mostly well-formed text with the odd stray surrogate.
    const unsigned strayOneIn = 1 + random() % 200;
    Units units;
    const size_t length = random() % 300;
    while (units.size() < length) {
      const unsigned pick = random() % 5;
      if (pick == 3) {
        if (random() % strayOneIn == 0) {
          const auto& kind = kinds[3 + random() % 2];
          units.push_back(static_cast<uint16_t>(kind[0] + random() % (kind[1] - kind[0] + 1)));
        } else {
          Append(units, 0x10000 + random() % 0x100000);
        }
      } else {
        const auto& kind = kinds[pick == 4 ? 5 : pick];
        units.push_back(static_cast<uint16_t>(kind[0] + random() % (kind[1] - kind[0] + 1)));
      }
    }
    const ByteOrder order = kOrders[random() % 2];
    const Bytes input = Serialize(units, order);
    const size_t count = input.size() - (input.empty() ? 0 : random() % 2);
    const size_t ample = AmpleRoom(count);
    const size_t room = random() % 2 == 0 ? ample : random() % (ample + 1);
    if (!bench.Agree(order, input, count, random() % 16, room, random() % 16)) return;
  }
}

}  // namespace
}  // namespace pelkam::test
