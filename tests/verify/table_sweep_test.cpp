// SPDX-License-Identifier: MIT
// The vector paths' tables, cell by cell. The UTF-8 decoder classifies every
// pair of bytes by three nibble lookups, and its gather counts and the UTF-16
// blocks' length tables are indexed by masks of lanes; a sample of texts
// reaches only some cells in some lanes. So these sweeps put every ordered
// pair of bytes at every lane of a block of each UTF-8 kind, every triple
// led by a lead of 3 or 4 bytes at the first, a middle and the last lanes,
// every unit value at every lane of each UTF-16 kind, and every pattern of
// character lengths through a block of each kind, through the exports of
// their direction against the model (the room ample: the tables decide what
// a block holds, not whether it fits). A well-formed UTF-8 text must also be
// taken by the blocks past the swept one: a fault flagged where there is
// none would otherwise only cost speed.
//
// Where the build samples (under qemu-user, and under the sanitizers, whose
// tree the release build's full run backs), each lane gets one low nibble of
// the last byte (of the unit) for every value of the bytes before it and
// its high nibble, drawn by a hash: every cell of the nibble tables still
// meets every lane. PELKAM_VERIFY_ALL_BLOCKS=1 runs every case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "blocks_take.h"
#include "model.h"
#include "sweep.h"
#include "table_shapes.h"

#ifndef PELKAM_TABLE_SWEEP_SAMPLE
#define PELKAM_TABLE_SWEEP_SAMPLE 0
#endif

namespace pelkam::verify {
namespace {

using test::Bytes;

bool SampleOnly() {
  static const bool sample =
      PELKAM_TABLE_SWEEP_SAMPLE != 0 && std::getenv("PELKAM_VERIFY_ALL_BLOCKS") == nullptr;
  return sample;
}

// The low nibbles of the last byte to take for the bytes before it: all of
// them, or one drawn by a hash of everything else.
std::vector<unsigned> LowNibbles(uint32_t rest) {
  if (!SampleOnly()) return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  return {(rest * 0x9E3779B1u) >> 28};
}

// The model's conversion to little-endian units with ample room.
test::Outcome ModelLE(const Bytes& text) {
  const uint8_t* in = text.data();
  size_t left = text.size();
  Bytes out(test::AmpleRoom(text));
  uint8_t* dst = out.data();
  size_t room = out.size();
  const int32_t result = model::Utf8ToUtf16LE(&in, &left, &dst, &room);
  out.resize(out.size() - room);
  return {result, text.size() - left, out};
}

// A well-formed text goes through the blocks past the swept block, writing
// what the model writes for the part they take.
void ExpectBlocksTake(const Bytes& text) {
  if (ModelLE(text).result != Pelkam_Charset_Complete) return;
  const BlocksTook took = Utf8BlocksTake(text);
  ASSERT_GE(took.read, kSweptBlockAt + kSweptBlockBytes)
      << "the blocks stopped at a well-formed one: [" << test::ToHex(text) << "]";
  const test::Outcome part = ModelLE(Bytes(text.begin(), text.begin() + took.read));
  ASSERT_EQ(took.written, part.written)
      << "the blocks wrote other units: [" << test::ToHex(text) << "]";
}

// The swept block and the one behind it are of the kind, so the block goes
// to that kind's loop and is decoded together with the next one.
void ExpectKind(const Utf8Kind& kind, const Bytes& text) {
  const std::span<const uint8_t> swept(text.data() + kSweptBlockAt, kSweptBlockBytes);
  const std::span<const uint8_t> next(text.data() + kSweptBlockAt + kSweptBlockBytes,
                                      kSweptBlockBytes);
  ASSERT_EQ(Utf8KindOf(swept), kind.longest) << test::ToHex(text);
  ASSERT_EQ(Utf8KindOf(next), kind.longest) << test::ToHex(text);
}

void CheckUtf8(Sweep& sweep, const Utf8Kind& kind, const Bytes& text) {
  ExpectKind(kind, text);
  sweep.Utf8(text, Coverage::OneSpotEach, Rooms::Ample);
  ExpectBlocksTake(text);
}

std::string KindName(const testing::TestParamInfo<unsigned>& info) {
  return Utf8Kinds()[info.param].name;
}

// Every ordered pair of bytes that a block of the kind can hold, its first
// byte at every lane (at the last, the pair spans two blocks).
class Utf8Pairs : public testing::TestWithParam<unsigned> {};

TEST_P(Utf8Pairs, EveryPairAtEveryLane) {
  const Utf8Kind& kind = Utf8Kinds()[GetParam()];
  Sweep sweep(false);
  for (size_t lane = 0; lane < kSweptBlockBytes; ++lane) {
    for (unsigned first = 0; first < kind.pastLargest; ++first) {
      for (unsigned high = 0; high < 16 && high << 4 < kind.pastLargest; ++high) {
        for (const unsigned low : LowNibbles(first << 8 | high << 4 | lane << 16)) {
          const uint8_t pair[] = {static_cast<uint8_t>(first),
                                  static_cast<uint8_t>(high << 4 | low)};
          CheckUtf8(sweep, kind, Utf8PieceText(kind, pair, lane));
          if (sweep.stopped() || HasFatalFailure()) return;
        }
      }
    }
  }
}
INSTANTIATE_TEST_SUITE_P(TableSweep, Utf8Pairs, testing::Range(0u, 3u), KindName);

// Every triple led by a lead of 3 or 4 bytes that a block of the kind can
// hold: the lead at the first lane, a middle one, the last where the triple
// fits and the last of all.
struct TripleShard {
  unsigned kind;
  unsigned firstLead;
  unsigned lastLead;
};
constexpr TripleShard kTripleShards[] = {
    {1, 0xE0, 0xE7}, {1, 0xE8, 0xEF}, {2, 0xE0, 0xE7}, {2, 0xE8, 0xEF}, {2, 0xF0, 0xF7},
};
constexpr size_t kTripleLanes[] = {0, 7, 13, 15};

class Utf8Triples : public testing::TestWithParam<TripleShard> {};

TEST_P(Utf8Triples, EveryTripleFromALead) {
  const TripleShard& shard = GetParam();
  const Utf8Kind& kind = Utf8Kinds()[shard.kind];
  Sweep sweep(false);
  for (const size_t lane : kTripleLanes) {
    for (unsigned lead = shard.firstLead; lead <= shard.lastLead; ++lead) {
      for (unsigned second = 0; second < kind.pastLargest; ++second) {
        for (unsigned high = 0; high < 16 && high << 4 < kind.pastLargest; ++high) {
          for (const unsigned low : LowNibbles(lead << 16 | second << 8 | high << 4 | lane << 24)) {
            const uint8_t triple[] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(second),
                                      static_cast<uint8_t>(high << 4 | low)};
            CheckUtf8(sweep, kind, Utf8PieceText(kind, triple, lane));
            if (sweep.stopped() || HasFatalFailure()) return;
          }
        }
      }
    }
  }
}
INSTANTIATE_TEST_SUITE_P(TableSweep, Utf8Triples, testing::ValuesIn(kTripleShards),
                         [](const testing::TestParamInfo<TripleShard>& info) {
                           char name[32];
                           std::snprintf(name, sizeof name, "%s_%02X_%02X",
                                         Utf8Kinds()[info.param.kind].name, info.param.firstLead,
                                         info.param.lastLead);
                           return std::string(name);
                         });

// Every sequence of character lengths through the swept block, each length
// by the first and the last character of its class: every mask of
// character ends in each half of the block that the kind can make, so every
// cell of the gather counts that a block looks up.
TEST(TableSweep, Utf8EveryPatternOfLengths) {
  const std::vector<std::vector<Bytes>> forms = {
      {{0x41}, {0xC2, 0x80}, {0xDF, 0xBF}},
      {{0x7F}, {0xDF, 0xBF}, {0xE0, 0xA0, 0x80}, {0xEF, 0xBF, 0xBF}},
      {{0x41},
       {0xC2, 0x80},
       {0xEF, 0xBF, 0xBF},
       {0xF0, 0x90, 0x80, 0x80},
       {0xF4, 0x8F, 0xBF, 0xBF}},
  };
  Sweep sweep(false);
  for (unsigned k = 0; k < 3; ++k) {
    const Utf8Kind& kind = Utf8Kinds()[k];
    ForEachTiling(forms[k], kSweptBlockBytes, [&](const Bytes& tiling) {
      Bytes text;
      text.reserve(kSweptBlockAt + 4 * kSweptBlockBytes);
      text.assign(kSweptBlockAt, 0x41);
      text.insert(text.end(), tiling.begin(), tiling.end());
      // Stopped by a byte that is never well-formed right behind, the call
      // ends with the block's units.
      Bytes stopped = text;
      stopped.push_back(0xFF);
      while (stopped.size() < kSweptBlockAt + 3 * kSweptBlockBytes) stopped.push_back(0x41);
      sweep.Utf8(stopped, Coverage::OneSpotEach, Rooms::Ample);
      while (text.size() < kSweptBlockAt + 3 * kSweptBlockBytes) {
        text.insert(text.end(), kind.filler.begin(), kind.filler.end());
      }
      sweep.Utf8(text, Coverage::OneSpotEach, Rooms::Ample);
      ExpectBlocksTake(text);
    });
    if (sweep.stopped() || HasFatalFailure()) return;
  }
  // A block of 2-byte characters looks for faults only up to its last
  // character start, which it leaves for the next block: with stray
  // continuations behind it to the block's end, the last start falls in
  // any lane, and the masks of ends below it are looked up too.
  for (size_t before = 1; before < kSweptBlockBytes; ++before) {
    ForEachTiling(forms[0], before, [&](const Bytes& tiling) {
      if (tiling.size() != before) return;
      Bytes text;
      text.reserve(kSweptBlockAt + 4 * kSweptBlockBytes);
      text.assign(kSweptBlockAt, 0x41);
      text.insert(text.end(), tiling.begin(), tiling.end());
      text.push_back(0xC2);
      while (text.size() < kSweptBlockAt + kSweptBlockBytes) text.push_back(0x80);
      while (text.size() < kSweptBlockAt + 3 * kSweptBlockBytes) text.push_back(0x41);
      sweep.Utf8(text, Coverage::OneSpotEach, Rooms::Ample);
    });
    if (sweep.stopped()) return;
  }
}

// Every unit value at every lane of each UTF-16 kind's filler.
class Utf16Units : public testing::TestWithParam<unsigned> {};

TEST_P(Utf16Units, EveryUnitAtEveryLane) {
  const Utf16Kind& kind = Utf16Kinds()[GetParam()];
  Sweep sweep(false);
  for (size_t lane = 0; lane < kSweptBlockBytes / 2; ++lane) {
    for (uint32_t above = 0; above < 0x1000; ++above) {
      for (const unsigned low : LowNibbles(above | lane << 12 | GetParam() << 16)) {
        const uint32_t unit = above << 4 | low;
        const uint8_t units[] = {static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit)};
        sweep.Utf16BE(Utf16UnitsText(kind, units, lane), Coverage::OneSpotEach, false,
                      Rooms::Ample);
        if (sweep.stopped()) return;
      }
    }
  }
}
INSTANTIATE_TEST_SUITE_P(TableSweep, Utf16Units, testing::Range(0u, 4u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                           return std::string(Utf16Kinds()[info.param].name);
                         });

// Every pattern of character kinds through the eight units of the swept
// block, for each table indexed by such a pattern: ASCII among 2-byte
// characters (the 2-byte lengths), among 3-byte ones, 1-, 2- and 3-byte
// characters mixed below and above the surrogates (the quarter lengths and
// offsets), and ASCII among surrogate pairs (the pair lengths and units,
// with a pair across the block's end).
TEST(TableSweep, Utf16EveryPatternOfKinds) {
  const auto units = [](std::initializer_list<uint32_t> cps) {
    std::vector<Bytes> forms;
    for (const uint32_t cp : cps) forms.push_back(test::EncodeUtf16BE(cp));
    return forms;
  };
  const std::vector<std::vector<Bytes>> forms = {
      units({0x41, 0x7FF}),        units({0x7F, 0x80}),         units({0x41, 0xFFFF}),
      units({0x41, 0x7FF, 0x800}), units({0x41, 0x80, 0xE000}), units({0x41, 0x10000}),
      units({0x7F, 0x10FFFF}),
  };
  Sweep sweep(false);
  for (const std::vector<Bytes>& kinds : forms) {
    ForEachTiling(kinds, kSweptBlockBytes, [&](const Bytes& tiling) {
      Bytes text;
      while (text.size() < kSweptBlockAt) text.insert(text.end(), {0x00, 0x41});
      text.insert(text.end(), tiling.begin(), tiling.end());
      // Stopped by a lone low half right behind, the call ends with the
      // block's bytes: a store past them shows on the bytes behind.
      Bytes stopped = text;
      stopped.insert(stopped.end(), {0xDC, 0x00});
      while (stopped.size() < kSweptBlockAt + 3 * kSweptBlockBytes) {
        stopped.insert(stopped.end(), {0x00, 0x41});
      }
      sweep.Utf16BE(stopped, Coverage::OneSpotEach, false, Rooms::Ample);
      while (text.size() < kSweptBlockAt + 3 * kSweptBlockBytes)
        text.insert(text.end(), {0x00, 0x41});
      sweep.Utf16BE(text, Coverage::OneSpotEach, false, Rooms::Ample);
    });
    if (sweep.stopped()) return;
  }
}

}  // namespace
}  // namespace pelkam::verify
