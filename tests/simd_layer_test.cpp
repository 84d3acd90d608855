// The vector layer's range tests against their definitions, lane by lane.
// The block algorithms route a block by them: a wrong answer sends it to a
// kind that refuses it and the character loop converts it, so every other
// test still passes and only speed is lost. Limits are template arguments,
// as the block code's are constants, so the layers' constant-only
// shortcuts are the ones tested.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "simd/isa.h"

#if PELKAM_CHARSET_SIMD

namespace pelkam::test {
namespace {

using V = charset::simd::Isa;

constexpr std::array<uint8_t, 12> kByteEdges{0x00, 0x01, 0x7F, 0x80, 0x81, 0xBF,
                                             0xC0, 0xDF, 0xE0, 0xEF, 0xF0, 0xFF};
constexpr std::array<uint16_t, 14> kUnitEdges{0x0000, 0x0001, 0x007F, 0x0080, 0x07FF,
                                              0x0800, 0x7FFF, 0x8000, 0xD7FF, 0xD800,
                                              0xDBFF, 0xDC00, 0xDFFF, 0xFFFF};

// The lanes in hex, for a failure's message.
template <class Lane, size_t kLanes>
std::string Hex(const std::array<Lane, kLanes>& lanes) {
  std::string text;
  for (const Lane x : lanes) {
    char lane[8];
    std::snprintf(lane, sizeof lane, sizeof(Lane) == 1 ? " %02X" : " %04X", unsigned{x});
    text += lane;
  }
  return text;
}

// Every value in every lane, the other lanes at each edge; `check` gets the
// lanes and the vector loaded from them.
template <class Check>
void EachByteVector(Check check) {
  for (const uint8_t filler : kByteEdges) {
    for (size_t lane = 0; lane < 16; ++lane) {
      for (unsigned value = 0; value < 0x100; ++value) {
        std::array<uint8_t, 16> lanes;
        lanes.fill(filler);
        lanes[lane] = static_cast<uint8_t>(value);
        check(lanes, V::Load(lanes.data()));
      }
    }
  }
}

// Every value in the first and the last lane; the edges in every lane.
template <class Check>
void EachUnitVector(Check check) {
  const auto run = [&](uint16_t filler, size_t lane, uint16_t value) {
    std::array<uint16_t, 8> lanes;
    lanes.fill(filler);
    lanes[lane] = value;
    std::array<uint8_t, 16> bytes;
    for (size_t i = 0; i < 8; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(lanes[i]);  // the host's order, as the blocks load
      bytes[2 * i + 1] = static_cast<uint8_t>(lanes[i] >> 8);
    }
    check(lanes, V::AsUnits(V::Load(bytes.data())));
  };
  for (const size_t lane : {size_t{0}, size_t{7}}) {
    for (unsigned value = 0; value < 0x10000; ++value) run(0, lane, static_cast<uint16_t>(value));
  }
  for (const uint16_t filler : kUnitEdges) {
    for (size_t lane = 0; lane < 8; ++lane) {
      for (const uint16_t value : kUnitEdges) run(filler, lane, value);
    }
  }
}

template <unsigned kLimit>
void ExpectAllBelow8() {
  EachByteVector([](const std::array<uint8_t, 16>& lanes, V::Bytes v) {
    const bool want = std::all_of(lanes.begin(), lanes.end(), [](uint8_t x) { return x < kLimit; });
    ASSERT_EQ(V::AllBelow8(v, kLimit), want) << "limit " << kLimit << ", lanes" << Hex(lanes);
  });
}

template <unsigned kLow, unsigned kHigh>
void ExpectMaxIn8() {
  EachByteVector([](const std::array<uint8_t, 16>& lanes, V::Bytes v) {
    const unsigned max = *std::max_element(lanes.begin(), lanes.end());
    ASSERT_EQ(V::MaxIn8(v, kLow, kHigh), max >= kLow && max < kHigh)
        << kLow << ".." << kHigh << ", lanes" << Hex(lanes);
  });
}

template <unsigned kLimit>
void ExpectAllBelow16() {
  EachUnitVector([](const std::array<uint16_t, 8>& lanes, V::Units v) {
    const bool want =
        std::all_of(lanes.begin(), lanes.end(), [](uint16_t x) { return x < kLimit; });
    ASSERT_EQ(V::AllBelow16(v, kLimit), want) << "limit " << kLimit << ", lanes" << Hex(lanes);
  });
}

template <uint16_t kLimit>
void ExpectAllAtLeast16() {
  EachUnitVector([](const std::array<uint16_t, 8>& lanes, V::Units v) {
    const bool want =
        std::all_of(lanes.begin(), lanes.end(), [](uint16_t x) { return x >= kLimit; });
    ASSERT_EQ(V::AllAtLeast16(v, kLimit), want) << "limit " << kLimit << ", lanes" << Hex(lanes);
  });
}

// The limits the blocks route by, and the edges of each instruction set's
// shortcuts (a power of two, the top bit, past the lane).
TEST(SimdLayer, AllBelow8) {
  ExpectAllBelow8<0x01>();
  ExpectAllBelow8<0x40>();
  ExpectAllBelow8<0x7F>();
  ExpectAllBelow8<0x80>();
  ExpectAllBelow8<0x81>();
  ExpectAllBelow8<0xC0>();
  ExpectAllBelow8<0xE0>();
  ExpectAllBelow8<0xF0>();
  ExpectAllBelow8<0xFF>();
  ExpectAllBelow8<0x100>();
}

TEST(SimdLayer, MaxIn8) {
  ExpectMaxIn8<0x80, 0xE0>();
  ExpectMaxIn8<0xE0, 0xF0>();
  ExpectMaxIn8<0xF0, 0x100>();
}

TEST(SimdLayer, AllBelow16) {
  ExpectAllBelow16<0x80>();
  ExpectAllBelow16<0x800>();
  ExpectAllBelow16<0x801>();
  ExpectAllBelow16<0x8000>();
  ExpectAllBelow16<0xD800>();
  ExpectAllBelow16<0xDC00>();
  ExpectAllBelow16<0x10000>();
}

TEST(SimdLayer, AllAtLeast16) {
  ExpectAllAtLeast16<0x800>();
  ExpectAllAtLeast16<0xD800>();
  ExpectAllAtLeast16<0xFFFF>();
}

}  // namespace
}  // namespace pelkam::test

#endif  // PELKAM_CHARSET_SIMD
