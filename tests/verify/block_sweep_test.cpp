// SPDX-License-Identifier: MIT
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

#include <cstdint>
#include <cstdlib>

#include "block_shapes.h"
#include "sweep.h"

#ifndef PELKAM_BLOCK_SWEEP_SAMPLE
#define PELKAM_BLOCK_SWEEP_SAMPLE 0
#endif
#ifndef PELKAM_BLOCK_SWEEP_LEAD
#define PELKAM_BLOCK_SWEEP_LEAD 1
#endif

namespace pelkam::verify {
namespace {

using test::Bytes;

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

// Every unit value, in both byte orders, filling one, two and three blocks.
class UniformUnits : public testing::TestWithParam<unsigned> {};
constexpr unsigned kUnitShards = 4;

TEST_P(UniformUnits, EveryUnitFillingBlocks) {
  Sweep sweep(PELKAM_BLOCK_SWEEP_LEAD != 0);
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
  Sweep sweep(PELKAM_BLOCK_SWEEP_LEAD != 0);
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
  Sweep sweep(PELKAM_BLOCK_SWEEP_LEAD != 0);
  ForEachUtf8LaneText(GetParam(), Utf8Specials(),
                      [&](const Bytes& text) { sweep.Utf8(text, Coverage::OneSpotEach); });
}

TEST_P(Lanes, Utf16SpecialAtEveryOffset) {
  Sweep sweep(PELKAM_BLOCK_SWEEP_LEAD != 0);
  ForEachUtf16BELaneText(GetParam(), Utf16BESpecials(), [&](const Bytes& text) {
    sweep.Utf16BE(text, Coverage::EverySpot, true);
  });
}
INSTANTIATE_TEST_SUITE_P(BlockSweep, Lanes, testing::ValuesIn(kFillerKinds),
                         [](const testing::TestParamInfo<FillerKind>& info) {
                           return Name(info.param);
                         });

TEST(BlockSweep, BoundaryPairsTakingTurns) {
  Sweep sweep(PELKAM_BLOCK_SWEEP_LEAD != 0);
  ForEachUtf8PairText([&](const Bytes& text) { sweep.Utf8(text, Coverage::EverySpot); });
  ForEachUtf16BEPairText(
      [&](const Bytes& text) { sweep.Utf16BE(text, Coverage::EverySpot, true); });
}

TEST(BlockSweep, RandomBlocksOfBoundaryClasses) {
  Sweep sweep(PELKAM_BLOCK_SWEEP_LEAD != 0);
  ForEachRandomUtf8Text(9, 20000,
                        [&](const Bytes& text) { sweep.Utf8(text, Coverage::EverySpot); });
  ForEachRandomUtf16BEText(
      10, 20000, [&](const Bytes& text) { sweep.Utf16BE(text, Coverage::EverySpot, true); });
}

}  // namespace
}  // namespace pelkam::verify
