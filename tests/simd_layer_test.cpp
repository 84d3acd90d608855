// The vector layer's compares and range tests against their definitions,
// lane by lane. The block algorithms route a block by the range tests: a
// wrong answer sends it to a kind that refuses it and the character loop
// converts it, so every other test still passes and only speed is lost.
// Some compares serve the blocks only where another check would catch a
// wrong lane, and some no block uses (the mutation run puts them in place
// of their mirrors): only here is each held to what its name says. Limits
// are template arguments, as the block code's are constants, so the
// layers' constant-only shortcuts are the ones tested.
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
    char lane[12];
    std::snprintf(lane, sizeof lane, " %0*X", static_cast<int>(2 * sizeof(Lane)), unsigned{x});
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
        std::array<uint8_t, 16> lanes{};
        lanes.fill(filler);
        lanes[lane] = static_cast<uint8_t>(value);
        check(lanes, V::Load(lanes.data()));
        if (testing::Test::HasFailure()) return;  // the first wrong vector says enough
      }
    }
  }
}

// Every value in the first and the last lane; the edges in every lane.
template <class Check>
void EachUnitVector(Check check) {
  const auto run = [&](uint16_t filler, size_t lane, uint16_t value) {
    std::array<uint16_t, 8> lanes{};
    lanes.fill(filler);
    lanes[lane] = value;
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < 8; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(lanes[i]);  // the host's order, as the blocks load
      bytes[2 * i + 1] = static_cast<uint8_t>(lanes[i] >> 8);
    }
    check(lanes, V::AsUnits(V::Load(bytes.data())));
    return !testing::Test::HasFailure();
  };
  for (const size_t lane : {size_t{0}, size_t{7}}) {
    for (unsigned value = 0; value < 0x10000; ++value) {
      if (!run(0, lane, static_cast<uint16_t>(value))) return;
    }
  }
  for (const uint16_t filler : kUnitEdges) {
    for (size_t lane = 0; lane < 8; ++lane) {
      for (const uint16_t value : kUnitEdges) {
        if (!run(filler, lane, value)) return;
      }
    }
  }
}

// A compare's lanes: all ones where `want` holds, zero elsewhere.
template <class Lane, size_t kLanes, class Mask, class Want>
void ExpectLanes(const std::array<Lane, kLanes>& lanes, Mask mask, Want want, const char* what,
                 long limit) {
  std::array<uint8_t, 16> bytes{};
  // NEON has no AsBytes of bytes; SSE's views are one type.
  if constexpr (requires { V::AsBytes(mask); }) {
    V::Store(bytes.data(), V::AsBytes(mask));
  } else {
    V::Store(bytes.data(), mask);
  }
  for (size_t i = 0; i < kLanes; ++i) {
    const bool set = bytes[i * sizeof(Lane)] != 0;
    for (size_t b = 0; b < sizeof(Lane); ++b) {
      ASSERT_EQ(bytes[i * sizeof(Lane) + b], set ? 0xFF : 0x00)
          << what << " of " << limit << ": a part lane";
    }
    ASSERT_EQ(set, want(lanes[i]))
        << what << " of " << limit << ", lane " << i << ", lanes" << Hex(lanes);
  }
}

template <uint8_t kLimit>
void ExpectByteCompares() {
  EachByteVector([](const std::array<uint8_t, 16>& lanes, V::Bytes v) {
    ExpectLanes(
        lanes, V::Below8(v, kLimit), [](uint8_t x) { return x < kLimit; }, "Below8", kLimit);
    ExpectLanes(
        lanes, V::AtLeast8(v, kLimit), [](uint8_t x) { return x >= kLimit; }, "AtLeast8", kLimit);
    // As a signed limit -128 is out of the layers' range.
    constexpr auto kSigned = static_cast<int8_t>(kLimit);
    if constexpr (kSigned != -128) {
      ExpectLanes(
          lanes, V::AtLeastSigned8(v, kSigned),
          [](uint8_t x) { return static_cast<int8_t>(x) >= kSigned; }, "AtLeastSigned8", kSigned);
    }
  });
}

template <uint16_t kLimit>
void ExpectUnitCompares() {
  EachUnitVector([](const std::array<uint16_t, 8>& lanes, V::Units v) {
    ExpectLanes(
        lanes, V::Below16(v, kLimit), [](uint16_t x) { return x < kLimit; }, "Below16", kLimit);
    ExpectLanes(
        lanes, V::AtMost16(v, kLimit), [](uint16_t x) { return x <= kLimit; }, "AtMost16", kLimit);
    ExpectLanes(
        lanes, V::AtLeast16(v, kLimit), [](uint16_t x) { return x >= kLimit; }, "AtLeast16",
        kLimit);
  });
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

// The blocks' limits and each side of the sign bit. AtLeastSigned8 is
// given the same bytes as signed limits (0xC0 is -64, the lowest lead).
TEST(SimdLayer, ByteCompares) {
  ExpectByteCompares<0x01>();
  ExpectByteCompares<0x7F>();
  ExpectByteCompares<0x80>();
  ExpectByteCompares<0xC0>();
  ExpectByteCompares<0xE0>();
  ExpectByteCompares<0xFF>();
}

TEST(SimdLayer, UnitCompares) {
  ExpectUnitCompares<0x0001>();
  ExpectUnitCompares<0x0080>();
  ExpectUnitCompares<0x07FF>();
  ExpectUnitCompares<0x0800>();
  ExpectUnitCompares<0x8000>();
  ExpectUnitCompares<0xD800>();
  ExpectUnitCompares<0xFFFF>();
}

// Below32 is given words below and above the one limit the blocks pass,
// 2^20, with the other lanes at each side of it.
TEST(SimdLayer, Below32) {
  constexpr uint32_t kLimit = 0x100000;
  const uint32_t edges[] = {0,          1,          kLimit - 1, kLimit,
                            kLimit + 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (const uint32_t filler : edges) {
    for (size_t lane = 0; lane < 4; ++lane) {
      for (const uint32_t value : edges) {
        std::array<uint32_t, 4> words{};
        words.fill(filler);
        words[lane] = value;
        std::array<uint8_t, 16> bytes{};
        for (size_t i = 0; i < 16; ++i) {
          bytes[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
        }
        ExpectLanes(
            words, V::Below32(V::AsWords(V::Load(bytes.data())), kLimit),
            [](uint32_t x) { return x < kLimit; }, "Below32", kLimit);
      }
    }
  }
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
