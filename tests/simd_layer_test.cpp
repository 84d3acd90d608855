// SPDX-License-Identifier: MIT
// Every operation of the vector layer against its definition, lane by
// lane, on the instruction set of the build (SSE on the host, NEON under
// qemu). The block algorithms route a block by the range tests: a wrong
// answer sends it to a kind that refuses it and the character loop
// converts it, so every other test still passes and only speed is lost.
// Some operations serve the blocks only where another check would catch a
// wrong lane, and some no block uses (the mutation run puts them in place
// of their mirrors), and the base's defaults serve one layer but not the
// other: only here is each held to what its name says. Limits and counts
// are template arguments, as the block code's are constants, so the
// layers' constant-only shortcuts are the ones tested.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "simd/isa.h"

#if PELKAM_CHARSET_SIMD

namespace pelkam::test {
namespace {

using V = charset::simd::Isa;

// Neighbours on both sides of the UTF-8 class borders: 0x7F and 0x80 where ASCII ends, 0xBF and
// 0xC0 where leads begin, 0xDF and 0xE0, 0xEF and 0xF0 where the leads of longer sequences begin.
constexpr std::array<uint8_t, 12> kByteEdges{0x00, 0x01, 0x7F, 0x80, 0x81, 0xBF,
                                             0xC0, 0xDF, 0xE0, 0xEF, 0xF0, 0xFF};
// The same for UTF-16: the last units that take one and two bytes in UTF-8 with their successors,
// both sides of the sign bit, and the first and last unit of each surrogate half with the unit
// before them.
constexpr std::array<uint16_t, 14> kUnitEdges{0x0000, 0x0001, 0x007F, 0x0080, 0x07FF,
                                              0x0800, 0x7FFF, 0x8000, 0xD7FF, 0xD800,
                                              0xDBFF, 0xDC00, 0xDFFF, 0xFFFF};

// The lanes in hex, for a failure's message.
template <class Lane, size_t kLanes>
std::string Hex(const std::array<Lane, kLanes>& lanes) {
  std::string text;
  for (const Lane x : lanes) {
    // Room for the widest lane used here: a space, eight digits for 32 bits and the terminator
    // make 10 characters.
    char lane[12];
    // The width follows the lane type, two digits per byte, so a unit of 0x80 prints as 0080 and
    // columns stay aligned.
    std::snprintf(lane, sizeof lane, " %0*X", static_cast<int>(2 * sizeof(Lane)), unsigned{x});
    text += lane;
  }
  return text;
}

// Every value in every lane, the other lanes at each edge; `check` gets the
// lanes and the vector loaded from them.
template <class Check>
void EachByteVector(Check check) {
  // With 12 fillers, 16 lanes and 256 values a check sees 49,152 vectors. The filler matters for
  // tests across the whole register, whose answer depends on the other 15 lanes as well.
  for (const uint8_t filler : kByteEdges) {
    for (size_t lane = 0; lane < 16; ++lane) {
      for (unsigned value = 0; value < 0x100; ++value) {
        std::array<uint8_t, 16> lanes{};
        lanes.fill(filler);
        lanes[lane] = static_cast<uint8_t>(value);
        check(lanes, V::Load(lanes.data()));
        // An ASSERT inside check returns from check alone, so the loop has to ask for the failure
        // itself or it would go on through the remaining vectors.
        if (testing::Test::HasFailure()) return;  // the first wrong vector says enough
      }
    }
  }
}

// Every value in the first and the last lane; the edges in every lane.
template <class Check>
void EachUnitVector(Check check) {
  // Builds one vector, passes it to check and returns false after a failure, which tells both
  // groups of loops below to stop.
  const auto run = [&](uint16_t filler, size_t lane, uint16_t value) {
    std::array<uint16_t, 8> lanes{};
    lanes.fill(filler);
    lanes[lane] = value;
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < 8; ++i) {
      // Low byte first, so 0xD800 is stored as 00 D8 and the loaded lane holds the same number as
      // lanes[i].
      bytes[2 * i] = static_cast<uint8_t>(lanes[i]);  // the host's order, as the blocks load
      bytes[2 * i + 1] = static_cast<uint8_t>(lanes[i] >> 8);
    }
    check(lanes, V::AsUnits(V::Load(bytes.data())));
    return !testing::Test::HasFailure();
  };
  // All 65,536 values in two lanes are 131,072 vectors. The edges in all eight lanes over every
  // edge as filler add 14 * 8 * 14 = 1,568, far fewer than every value in every lane over every
  // filler would need.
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
  // The mask is checked through memory, byte by byte, so the same code serves lanes of one, two
  // and four bytes.
  std::array<uint8_t, 16> bytes{};
  // NEON has no AsBytes of bytes; SSE's views are one type.
  if constexpr (requires { V::AsBytes(mask); }) {
    V::Store(bytes.data(), V::AsBytes(mask));
  } else {
    V::Store(bytes.data(), mask);
  }
  for (size_t i = 0; i < kLanes; ++i) {
    // The first byte stands for the lane and the others must agree with it. A 16-bit lane of FF 00
    // is thus reported as a part lane before its truth is compared, since later selects rely on
    // whole lanes.
    const bool set = bytes[i * sizeof(Lane)] != 0;
    for (size_t b = 0; b < sizeof(Lane); ++b) {
      ASSERT_EQ(bytes[i * sizeof(Lane) + b], set ? 0xFF : 0x00)
          << what << " of " << limit << ": a part lane";
    }
    // The scalar `want` is the definition. It is given the lane's value, not the mask, so it can't
    // repeat an error of the vector code.
    ASSERT_EQ(set, want(lanes[i]))
        << what << " of " << limit << ", lane " << i << ", lanes" << Hex(lanes);
  }
}

// Holds three compares to their scalar meaning at one limit. The limit is a template parameter, so
// it reaches the layer as a constant even from inside the lambda, which captures nothing.
template <uint8_t kLimit>
void ExpectByteCompares() {
  EachByteVector([](const std::array<uint8_t, 16>& lanes, V::Bytes v) {
    ExpectLanes(
        lanes, V::Below8(v, kLimit), [](uint8_t x) { return x < kLimit; }, "Below8", kLimit);
    ExpectLanes(
        lanes, V::AtLeast8(v, kLimit), [](uint8_t x) { return x >= kLimit; }, "AtLeast8", kLimit);
    // As a signed limit -128 is out of the layers' range.
    constexpr auto kSigned = static_cast<int8_t>(kLimit);
    // Limit 0xFF is -1 here, which the bytes 0x00 to 0x7F and 0xFF itself reach, while the
    // unsigned compare above holds for 0xFF alone. For 0x80 this part is not compiled.
    if constexpr (kSigned != -128) {
      ExpectLanes(
          lanes, V::AtLeastSigned8(v, kSigned),
          [](uint8_t x) { return static_cast<int8_t>(x) >= kSigned; }, "AtLeastSigned8", kSigned);
    }
  });
}

// Below16 and AtLeast16 are complements and AtMost16 differs from Below16 just at the limit
// itself, so the vectors that hold kLimit in a lane are the ones that tell the three apart.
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

// The limit is wider than a byte so that 0x100 can be passed. Every byte is below that, and the
// answer must then be true for every vector.
template <unsigned kLimit>
void ExpectAllBelow8() {
  EachByteVector([](const std::array<uint8_t, 16>& lanes, V::Bytes v) {
    const bool want = std::all_of(lanes.begin(), lanes.end(), [](uint8_t x) { return x < kLimit; });
    ASSERT_EQ(V::AllBelow8(v, kLimit), want) << "limit " << kLimit << ", lanes" << Hex(lanes);
  });
}

void ExpectNoTopBit8() {
  EachByteVector([](const std::array<uint8_t, 16>& lanes, V::Bytes v) {
    const bool want = std::all_of(lanes.begin(), lanes.end(), [](uint8_t x) { return x < 0x80; });
    ASSERT_EQ(V::NoTopBit8(v), want) << "NoTopBit8, lanes" << Hex(lanes);
    // The base's version is called by its qualified name, as the layer may hide it with one of its
    // own; both must give the same answer.
    ASSERT_EQ(V::Base::NoTopBit8(v), want) << "Base::NoTopBit8, lanes" << Hex(lanes);
  });
}

// True when the largest byte lies in kLow up to but not including kHigh. With 0x80 and 0xE0 a
// largest byte of 0xDF is inside and 0xE0 is outside, however small the other lanes are.
template <unsigned kLow, unsigned kHigh>
void ExpectMaxIn8() {
  EachByteVector([](const std::array<uint8_t, 16>& lanes, V::Bytes v) {
    const unsigned max = *std::max_element(lanes.begin(), lanes.end());
    ASSERT_EQ(V::MaxIn8(v, kLow, kHigh), max >= kLow && max < kHigh)
        << kLow << ".." << kHigh << ", lanes" << Hex(lanes);
  });
}

// As for bytes, the limit is wider than the lane, so 0x10000 can ask for the case in which every
// unit qualifies.
template <unsigned kLimit>
void ExpectAllBelow16() {
  EachUnitVector([](const std::array<uint16_t, 8>& lanes, V::Units v) {
    const bool want =
        std::all_of(lanes.begin(), lanes.end(), [](uint16_t x) { return x < kLimit; });
    ASSERT_EQ(V::AllBelow16(v, kLimit), want) << "limit " << kLimit << ", lanes" << Hex(lanes);
  });
}

// One lane below the limit is enough to make the answer false. That is why the single odd lane is
// moved through the register over each filler.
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
  // 0x7F is 127, the highest signed limit, reached by the byte 0x7F alone. Together with 0x80 it
  // also puts the unsigned compares on both sides of the sign bit.
  ExpectByteCompares<0x7F>();
  ExpectByteCompares<0x80>();
  ExpectByteCompares<0xC0>();
  ExpectByteCompares<0xE0>();
  ExpectByteCompares<0xFF>();
}

TEST(SimdLayer, UnitCompares) {
  // The lowest limit is 1, for which Below16 holds for zero alone. At the other end, 0xFFFF makes
  // AtMost16 true for every unit.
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
  // 0x7FFFFFFF and 0x80000000 are here for the sign: a signed compare would take 0x80000000 as
  // negative and so as below the limit.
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
          // Byte i belongs to word i / 4 and is taken from its low end upwards, so 0x00100000 is
          // stored as 00 00 10 00.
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
  ExpectNoTopBit8();
}

TEST(SimdLayer, MaxIn8) {
  // The three ranges join without a gap, the end of one being the start of the next. A largest
  // byte from 0x80 up thus falls in exactly one of them, and one below 0x80 in none.
  ExpectMaxIn8<0x80, 0xE0>();
  ExpectMaxIn8<0xE0, 0xF0>();
  ExpectMaxIn8<0xF0, 0x100>();
}

TEST(SimdLayer, AllBelow16) {
  ExpectAllBelow16<0x80>();
  ExpectAllBelow16<0x800>();
  // 0x801 is one past a power of two: a shortcut that looks for high bits fits 0x800 but not this,
  // because 0x800 itself must still pass.
  ExpectAllBelow16<0x801>();
  ExpectAllBelow16<0x8000>();
  ExpectAllBelow16<0xD800>();
  ExpectAllBelow16<0xDC00>();
  ExpectAllBelow16<0x10000>();
}

TEST(SimdLayer, AllAtLeast16) {
  ExpectAllAtLeast16<0x800>();
  ExpectAllAtLeast16<0xD800>();
  // Holds just for a register with all bits set, which the edges provide by placing 0xFFFF in a
  // lane over a filler of 0xFFFF.
  ExpectAllAtLeast16<0xFFFF>();
}

// The other operations, on registers as 16 bytes in memory order.
using Reg = std::array<uint8_t, 16>;

// Brings a vector back to plain bytes so that results of all three lane widths can be compared in
// the same way. The overloads for units and words go through AsBytes to this one.
Reg Of(V::Bytes v) {
  Reg r{};
  V::Store(r.data(), v);
  return r;
}
Reg Of(V::Units v) { return Of(V::AsBytes(v)); }
Reg Of(V::Words v) { return Of(V::AsBytes(v)); }
// The way in, the reverse of Of: each loads the 16 bytes and views them as bytes, units or words,
// without changing a bit.
V::Bytes B(const Reg& r) { return V::Load(r.data()); }
V::Units U(const Reg& r) { return V::AsUnits(B(r)); }
V::Words W(const Reg& r) { return V::AsWords(B(r)); }

// Returns 32 bits on purpose. Two 16-bit values would be promoted to int, and 0xFFFF * 0xFFFF
// overflows an int; as uint32_t the product is 0xFFFE0001 and is then cut to the lane. The bytes
// 34 12 read as 0x1234.
uint32_t Unit(const Reg& r, size_t i) { return r[2 * i] | uint32_t{r[2 * i + 1]} << 8; }
uint32_t Word(const Reg& r, size_t i) { return Unit(r, 2 * i) | Unit(r, 2 * i + 1) << 16; }
// The casts keep the low 16 bits and drop the rest, so a caller may pass a value that has outgrown
// the lane.
void SetUnit(Reg& r, size_t i, uint32_t x) {
  r[2 * i] = static_cast<uint8_t>(x);
  r[2 * i + 1] = static_cast<uint8_t>(x >> 8);
}
void SetWord(Reg& r, size_t i, uint32_t x) {
  SetUnit(r, 2 * i, x & 0xFFFF);
  SetUnit(r, 2 * i + 1, x >> 16);
}

// Byte by byte, unit by unit or word by word from f(i).
template <class F>
Reg Bytewise(F f) {
  // The expected register from a formula per lane. The cast wraps the result to a byte, so
  // formulas can be written as x + y or x - y: 0x01 - 0xFF comes out as 0x02. f is called once for
  // each index, in rising order.
  Reg r{};
  for (size_t i = 0; i < 16; ++i) r[i] = static_cast<uint8_t>(f(i));
  return r;
}
template <class F>
Reg Unitwise(F f) {
  Reg r{};
  for (size_t i = 0; i < 8; ++i) SetUnit(r, i, f(i) & 0xFFFF);
  return r;
}
template <class F>
Reg Wordwise(F f) {
  Reg r{};
  for (size_t i = 0; i < 4; ++i) SetWord(r, i, static_cast<uint32_t>(f(i)));
  return r;
}

// The registers the operations are given: the edges in every byte and
// unit, and random ones.
const std::vector<Reg>& Registers() {
  // Built on the first call and shared by reference afterwards. It holds 12 + 14 + 3 + 24 = 53
  // registers, so a test over all pairs runs 2,809 times.
  static const std::vector<Reg> registers = [] {
    std::vector<Reg> all;
    for (const uint8_t edge : kByteEdges) all.push_back(Bytewise([&](size_t) { return edge; }));
    for (const uint16_t edge : kUnitEdges) all.push_back(Unitwise([&](size_t) { return edge; }));
    // Sixteen different bytes, so an operation that moves a byte to the wrong place can't hide
    // behind equal neighbours.
    all.push_back(Bytewise([](size_t i) { return i; }));
    all.push_back(Bytewise([](size_t i) { return kByteEdges[i % kByteEdges.size()]; }));
    // Steps of 3 through the 14 edges give eight different units: 0000, 0080, 7FFF, D800, DFFF,
    // 0001, 07FF, 8000.
    all.push_back(Unitwise([](size_t i) { return kUnitEdges[(3 * i) % kUnitEdges.size()]; }));
    // The seed is fixed and the generator's sequence is laid down by the standard, so a failure
    // comes back with the same registers.
    std::mt19937 random(76);
    for (int n = 0; n < 24; ++n) all.push_back(Bytewise([&](size_t) { return random(); }));
    return all;
  }();
  return registers;
}

// Compare results: whole lanes of `laneBytes` all ones or all zeros.
std::vector<Reg> Masks(size_t laneBytes) {
  std::vector<Reg> masks;
  const size_t lanes = 16 / laneBytes;
  for (unsigned bits : {0u, 1u, 0x80u, 0x55u, 0xAAu, 0xFFu, 0x8001u, 0xFFFFu, 0x1234u, 0x4000u}) {
    // Cuts the 16-bit patterns to the lanes there are. With eight lanes 0x8001 becomes 0x01 and
    // repeats an earlier mask, which costs a little time and nothing else.
    if (lanes < 16) bits &= (1u << lanes) - 1;
    masks.push_back(
        Bytewise([&](size_t i) { return (bits >> (i / laneBytes) & 1) != 0 ? 0xFF : 0; }));
  }
  // Bit k of a pattern fills every byte of lane k: with two-byte lanes 0x80 sets bytes 14 and 15.
  return masks;
}

std::string HexOf(const Reg& r) { return Hex(r); }

// A macro rather than a function, so that the return inside ASSERT_EQ leaves the calling test or
// lambda. Both registers are evaluated once into locals, and the loop around them makes the whole
// one statement, which the unbraced ifs further down need.
#define PELKAM_EXPECT_REG(got, want, what)                                            \
  do {                                                                                \
    const Reg got_ = (got);                                                           \
    const Reg want_ = (want);                                                         \
    ASSERT_EQ(got_, want_) << (what) << ":" << HexOf(got_) << " for" << HexOf(want_); \
  } while (false)

// Calls f for the counts 1 up to the length of the sequence, in that order. The count travels as a
// type, since the shifts take theirs as a template argument: f reads it back with
// decltype(count)::value. A sequence of length 7 gives 1 to 7, and 0 is not tried.
template <int... kCounts, class F>
void EachCount(std::integer_sequence<int, kCounts...>, F f) {
  (f(std::integral_constant<int, kCounts + 1>{}), ...);
}

TEST(SimdLayer, ViewsLoadsStoresAndConstants) {
  for (const Reg& a : Registers()) {
    const std::string what = "register" + HexOf(a);
    // Comes first because every later comparison goes through this load and store.
    PELKAM_EXPECT_REG(Of(B(a)), a, "Load, Store " + what);
    PELKAM_EXPECT_REG(Of(V::AsWords(U(a))), a, "AsUnits, AsWords of units " + what);
    PELKAM_EXPECT_REG(Of(V::AsBytes(W(a))), a, "AsWords, AsBytes of words " + what);
    std::array<uint8_t, 16 * 6> memory{};
    // Each block is the register plus its own number, so two blocks that changed places are
    // noticed even when all bytes of the register are equal.
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(a[i % 16] + i / 16);
    const auto quad = V::Load64(memory.data());
    for (size_t k = 0; k < 4; ++k) {
      PELKAM_EXPECT_REG(Of(quad.val[k]), Bytewise([&](size_t i) { return memory[16 * k + i]; }),
                        "Load64 block " + std::to_string(k));
    }
    // The stores write their bytes and no other.
    const auto stored = [&](auto store, size_t bytes, const Reg& want, const char* name) {
      // The store goes to offset 8 of a filled buffer. The longest one writes 32 bytes, which
      // leaves 8 bytes in front and 24 behind to show a write outside its range.
      std::array<uint8_t, 64> out;
      out.fill(0xA5);
      store(out.data() + 8);
      for (size_t i = 0; i < out.size(); ++i) {
        const bool inside = i >= 8 && i < 8 + bytes;
        // `want` repeats after 16 bytes, which is why Store32 is given the same register twice.
        const uint8_t expected = inside ? want[(i - 8) % 16] : 0xA5;
        ASSERT_EQ(out[i], expected) << name << " byte " << i << ", " << what;
      }
    };
    stored([&](uint8_t* p) { V::StoreLow8(p, B(a)); }, 8, a, "StoreLow8");
    // The expected bytes are a[8] to a[15] moved to the front, since `want` is read from its own
    // byte 0.
    stored([&](uint8_t* p) { V::StoreHigh8(p, B(a)); }, 8,
           Bytewise([&](size_t i) { return a[8 + i % 8]; }), "StoreHigh8");
    stored([&](uint8_t* p) { V::Store32(p, B(a), B(a)); }, 32, a, "Store32");
    // Lane 4 of the units is bytes 8 and 9. The lane is a template argument, so the two lanes
    // tested are written out.
    stored([&](uint8_t* p) { V::template StoreLane16<4>(p, B(a)); }, 2,
           Bytewise([&](size_t i) { return a[8 + i % 2]; }), "StoreLane16<4>");
    stored([&](uint8_t* p) { V::template StoreLane16<0>(p, B(a)); }, 2, a, "StoreLane16<0>");
    ASSERT_EQ(V::template Lane32<0>(B(a)), Word(a, 0)) << what;
    ASSERT_EQ(V::template Lane32<1>(B(a)), Word(a, 1)) << what;
    ASSERT_EQ(V::template Lane32<2>(B(a)), Word(a, 2)) << what;
    ASSERT_EQ(V::template Lane32<3>(B(a)), Word(a, 3)) << what;
    // The splatted values are taken from different places in the register, so they change from one
    // register to the next and cover edges and random values alike.
    PELKAM_EXPECT_REG(Of(V::Splat8(a[3])), Bytewise([&](size_t) { return a[3]; }), "Splat8");
    PELKAM_EXPECT_REG(Of(V::Splat16(static_cast<uint16_t>(Unit(a, 1)))),
                      Unitwise([&](size_t) { return Unit(a, 1); }), "Splat16");
    PELKAM_EXPECT_REG(Of(V::Splat32(Word(a, 2))), Wordwise([&](size_t) { return Word(a, 2); }),
                      "Splat32");
    // The first argument is the byte at the lowest address, so listing a in order must give a
    // back.
    PELKAM_EXPECT_REG(Of(V::Lanes8(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                                   a[10], a[11], a[12], a[13], a[14], a[15])),
                      a, "Lanes8");
    const auto u = [&](size_t i) { return static_cast<uint16_t>(Unit(a, i)); };
    PELKAM_EXPECT_REG(Of(V::Lanes16(u(0), u(1), u(2), u(3), u(4), u(5), u(6), u(7))), a, "Lanes16");
  }
  PELKAM_EXPECT_REG(Of(V::Zero()), Reg{}, "Zero");
  // Runs to 16 inclusive: 0 must give an empty mask and 16 a full one, the two ends where a shift
  // or a table offset is easily off by one.
  for (unsigned n = 0; n <= 16; ++n) {
    PELKAM_EXPECT_REG(Of(V::FirstBytes(n)), Bytewise([&](size_t i) { return i < n ? 0xFF : 0; }),
                      "FirstBytes(" + std::to_string(n) + ")");
  }
}

TEST(SimdLayer, BitsAndArithmetic) {
  for (const Reg& a : Registers()) {
    for (const Reg& b : Registers()) {
      const std::string what = HexOf(a) + " and" + HexOf(b);
      // The three helpers apply a scalar formula lane by lane to a and b. Whatever the formula
      // returns is cut to the lane by Bytewise and its kin.
      const auto bytes = [&](auto f) { return Bytewise([&](size_t i) { return f(a[i], b[i]); }); };
      const auto units = [&](auto f) {
        return Unitwise([&](size_t i) { return f(Unit(a, i), Unit(b, i)); });
      };
      const auto words = [&](auto f) {
        return Wordwise([&](size_t i) { return f(Word(a, i), Word(b, i)); });
      };
      const Reg both = bytes([](unsigned x, unsigned y) { return x & y; });
      const Reg either = bytes([](unsigned x, unsigned y) { return x | y; });
      // The second operand is the inverted one, x & ~y. The SSE instruction of a similar name
      // inverts its first operand, so the order of arguments matters in a layer.
      const Reg onlyA = bytes([](unsigned x, unsigned y) { return x & ~y; });
      const Reg differ = bytes([](unsigned x, unsigned y) { return x ^ y; });
      PELKAM_EXPECT_REG(Of(V::And(B(a), B(b))), both, "And bytes " + what);
      PELKAM_EXPECT_REG(Of(V::And(U(a), U(b))), both, "And units " + what);
      PELKAM_EXPECT_REG(Of(V::And(W(a), W(b))), both, "And words " + what);
      PELKAM_EXPECT_REG(Of(V::Or(B(a), B(b))), either, "Or bytes " + what);
      PELKAM_EXPECT_REG(Of(V::Or(U(a), U(b))), either, "Or units " + what);
      PELKAM_EXPECT_REG(Of(V::Or(W(a), W(b))), either, "Or words " + what);
      PELKAM_EXPECT_REG(Of(V::AndNot(B(a), B(b))), onlyA, "AndNot bytes " + what);
      PELKAM_EXPECT_REG(Of(V::AndNot(U(a), U(b))), onlyA, "AndNot units " + what);
      PELKAM_EXPECT_REG(Of(V::Xor(B(a), B(b))), differ, "Xor bytes " + what);
      PELKAM_EXPECT_REG(Of(V::Xor(U(a), U(b))), differ, "Xor units " + what);
      // Select takes bit by bit; `a` serves as the mask.
      const Reg& mask = a;
      // The second source is b with bits 1, 3, 4 and 6 of each byte flipped, so a bit taken from
      // the wrong side shows in those places. The mask here is an arbitrary register, not whole
      // lanes, which sets Select apart from Blend.
      const Reg picked =
          Bytewise([&](size_t i) { return (mask[i] & b[i]) | (~mask[i] & (b[i] ^ 0x5A)); });
      const Reg other = Bytewise([&](size_t i) { return b[i] ^ 0x5A; });
      PELKAM_EXPECT_REG(Of(V::Select(B(mask), B(b), B(other))), picked, "Select bytes " + what);
      PELKAM_EXPECT_REG(Of(V::Select(U(mask), U(b), U(other))), picked, "Select units " + what);
      // Sums and differences wrap within their lane with no carry into the next and no saturation:
      // 0xFF + 0x01 is 0x00.
      PELKAM_EXPECT_REG(Of(V::Add8(B(a), B(b))),
                        bytes([](unsigned x, unsigned y) { return x + y; }), "Add8 " + what);
      PELKAM_EXPECT_REG(Of(V::Sub8(B(a), B(b))),
                        bytes([](unsigned x, unsigned y) { return x - y; }), "Sub8 " + what);
      PELKAM_EXPECT_REG(Of(V::Add16(U(a), U(b))),
                        units([](uint32_t x, uint32_t y) { return x + y; }), "Add16 " + what);
      PELKAM_EXPECT_REG(Of(V::Sub16(U(a), U(b))),
                        units([](uint32_t x, uint32_t y) { return x - y; }), "Sub16 " + what);
      // Only the low half of the product is kept, so 0xFFFF * 0xFFFF gives 0x0001.
      PELKAM_EXPECT_REG(Of(V::Mul16(U(a), U(b))),
                        units([](uint32_t x, uint32_t y) { return x * y; }), "Mul16 " + what);
      // The minimum is unsigned: of 0x7FFF and 0x8000 it is 0x7FFF, where a signed minimum would
      // pick 0x8000.
      PELKAM_EXPECT_REG(Of(V::Min16(U(a), U(b))),
                        units([](uint32_t x, uint32_t y) { return std::min(x, y); }),
                        "Min16 " + what);
      PELKAM_EXPECT_REG(Of(V::Add32(W(a), W(b))),
                        words([](uint32_t x, uint32_t y) { return x + y; }), "Add32 " + what);
      PELKAM_EXPECT_REG(Of(V::Sub32(W(a), W(b))),
                        words([](uint32_t x, uint32_t y) { return x - y; }), "Sub32 " + what);
      // Returns 32 set bits for any width; the helper cuts them to FF or FFFF for the narrower
      // lanes.
      const auto equal = [](uint32_t x, uint32_t y) { return x == y ? 0xFFFFFFFFu : 0u; };
      PELKAM_EXPECT_REG(Of(V::Equal8(B(a), B(b))), bytes(equal), "Equal8 " + what);
      PELKAM_EXPECT_REG(Of(V::Equal16(U(a), U(b))), units(equal), "Equal16 " + what);
      PELKAM_EXPECT_REG(Of(V::Equal32(W(a), W(b))), words(equal), "Equal32 " + what);
      // Takes the first eight bytes of each side in turn: a0 b0 a1 b1 and so on to a7 b7.
      // InterleaveHigh8 does the same with bytes 8 to 15.
      PELKAM_EXPECT_REG(Of(V::InterleaveLow8(B(a), B(b))),
                        Bytewise([&](size_t i) { return i % 2 == 0 ? a[i / 2] : b[i / 2]; }),
                        "InterleaveLow8 " + what);
      PELKAM_EXPECT_REG(Of(V::InterleaveHigh8(B(a), B(b))), Bytewise([&](size_t i) {
                          return i % 2 == 0 ? a[8 + i / 2] : b[8 + i / 2];
                        }),
                        "InterleaveHigh8 " + what);
      // Table lookups: in the table, and zero from 0x80 up.
      const Reg index = Bytewise([&](size_t i) { return (b[i] & 0x80) != 0 ? b[i] : b[i] & 0x0F; });
      // Indices from 0x10 to 0x7F are not given, because the instruction sets differ there: SSE
      // uses the low four bits, NEON answers zero. Code above the layer has to keep its indices
      // out of that range.
      PELKAM_EXPECT_REG(Of(V::Lookup16(B(a), B(index))),
                        Bytewise([&](size_t i) { return index[i] >= 0x80 ? 0 : a[index[i]]; }),
                        "Lookup16 " + what);
      // Lookup32 expects an index of 0 to 31 raised by the layer's own bias, so a caller must add
      // kLookup32Bias and can't pass a bare position.
      const Reg index32 = Bytewise([&](size_t i) { return (b[i] & 0x1F) + V::kLookup32Bias; });
      PELKAM_EXPECT_REG(Of(V::Lookup32(V::TwoPlanes(B(a), B(b)), B(index32))),
                        Bytewise([&](size_t i) {
                          // Positions 0 to 15 come from the first register and 16 to 31 from the
                          // second: 20 is b[4].
                          const unsigned k = b[i] & 0x1F;
                          return k < 16 ? a[k] : b[k - 16];
                        }),
                        "Lookup32 of TwoPlanes " + what);
    }
  }
}

// Blend and the tests across a register take compare results: whole lanes.
TEST(SimdLayer, MasksAndAcrossTheRegister) {
  for (const size_t laneBytes : {size_t{1}, size_t{2}, size_t{4}}) {
    for (const Reg& m : Masks(laneBytes)) {
      const bool all = std::all_of(m.begin(), m.end(), [](uint8_t x) { return x != 0; });
      const std::string what = "mask" + HexOf(m);
      // The lane width picks the overload, so each form of All is given masks made of its own
      // lanes and no partly set ones.
      if (laneBytes == 1) {
        ASSERT_EQ(V::All(B(m)), all) << what;
      }
      if (laneBytes == 2) {
        ASSERT_EQ(V::All(U(m)), all) << what;
      }
      if (laneBytes == 4) {
        ASSERT_EQ(V::All(W(m)), all) << what;
      }
      for (const Reg& a : Registers()) {
        // The register reversed with four bits flipped. Even for a register of one repeated byte
        // the two sides then differ in every byte, and a wrong choice is seen.
        const Reg b = Bytewise([&](size_t i) { return a[15 - i] ^ 0x3C; });
        const Reg blended = Bytewise([&](size_t i) { return m[i] != 0 ? a[i] : b[i]; });
        if (laneBytes == 1)
          PELKAM_EXPECT_REG(Of(V::Blend(B(m), B(a), B(b))), blended, "Blend bytes " + what);
        if (laneBytes == 2)
          PELKAM_EXPECT_REG(Of(V::Blend(U(m), U(a), U(b))), blended, "Blend units " + what);
      }
    }
  }
  for (const Reg& m : Masks(1)) {
    // Bit i stands for byte i, so the scalar loop builds the expected number the way Bits8 must
    // number its lanes.
    unsigned bits = 0;
    for (size_t i = 0; i < 16; ++i) bits |= (m[i] != 0 ? 1u : 0u) << i;
    ASSERT_EQ(V::Bits8(B(m)), bits) << HexOf(m);
    for (const Reg& n : Masks(1)) {
      unsigned second = 0;
      for (size_t i = 0; i < 16; ++i) second |= (n[i] != 0 ? 1u : 0u) << i;
      // With two masks the second one's bits follow the first's, in bits 16 to 31.
      ASSERT_EQ(V::Bits8(B(m), B(n)), bits | second << 16) << HexOf(m) << " and" << HexOf(n);
    }
    for (unsigned last = 0; last < 16; ++last) {
      // `last` is included: for 0 the scalar mask is 1, for 15 it is 0xFFFF. Shifting 2 rather
      // than 1 is what takes in the last lane.
      ASSERT_EQ(V::AnyUpTo(B(m), last), (bits & ((2u << last) - 1)) != 0)
          << "AnyUpTo " << last << HexOf(m);
    }
  }
  for (const Reg& m : Masks(2)) {
    unsigned bits = 0;
    // One bit per unit, read from the unit's low byte, which is enough as the masks are whole
    // lanes. The second mask of the pair goes to bits 8 to 15.
    for (size_t i = 0; i < 8; ++i) bits |= (m[2 * i] != 0 ? 1u : 0u) << i;
    ASSERT_EQ(V::LaneBits16(U(m)), bits) << HexOf(m);
    for (const Reg& n : Masks(2)) {
      unsigned second = 0;
      for (size_t i = 0; i < 8; ++i) second |= (n[2 * i] != 0 ? 1u : 0u) << i;
      ASSERT_EQ(V::LaneBits16(U(m), U(n)), bits | second << 8) << HexOf(m) << " and" << HexOf(n);
      // The weighted count of the one pair of weights the blocks use, and
      // the flag of a flagged lane outside the mask.
      const unsigned set = static_cast<unsigned>(__builtin_popcount(bits));
      // A lane is flagged when n has it set and m has not. Flags inside the mask must not change
      // the result.
      const bool flagged = (second & ~bits) != 0;
      const unsigned weighted = V::template BitsAndWeights16<1, 3>(U(m), U(n));
      if (flagged) {
        // The exact value is left open when a lane is flagged. The bound is clear of the other
        // case, whose largest value is 0x1800, for an empty mask with eight lanes of weight 3.
        ASSERT_GE(weighted, 0x2000u) << "BitsAndWeights16" << HexOf(m) << " flags" << HexOf(n);
      } else {
        // The low byte holds the lane bits, and the weights are summed from bit 8 up, 1 for a set
        // lane and 3 for a clear one. A mask of 0x0F gives 4 + 12 = 16, so 0x100F.
        ASSERT_EQ(weighted, bits + 0x100 * (1 * set + 3 * (8 - set)))
            << "BitsAndWeights16" << HexOf(m) << " flags" << HexOf(n);
      }
    }
  }
  for (const Reg& a : Registers()) {
    const bool any = std::any_of(a.begin(), a.end(), [](uint8_t x) { return x != 0; });
    ASSERT_EQ(V::Any(B(a)), any) << HexOf(a);
    ASSERT_EQ(V::Any(U(a)), any) << HexOf(a);
    for (const Reg& b : Registers()) {
      bool common = false;
      for (size_t i = 0; i < 16; ++i) common = common || (a[i] & b[i]) != 0;
      // Asks for a bit that both registers have set. 0x7F and 0x80 are each nonzero but share
      // none, so the answer for them is false.
      ASSERT_EQ(V::AnyOf(B(a), B(b)), common) << HexOf(a) << " and" << HexOf(b);
      ASSERT_EQ(V::AnyOf(U(a), U(b)), common) << HexOf(a) << " and" << HexOf(b);
    }
    // Lanes below 0x100.
    const Reg small = Unitwise([&](size_t i) { return a[2 * i]; });
    unsigned low = 0;
    unsigned high = 0;
    // Adds units 0 to 3 into the first number and 4 to 7 into the second. With units below 0x100 a
    // sum is at most 4 * 255 = 1020.
    V::HalfSums16(U(small), low, high);
    ASSERT_EQ(low, unsigned{a[0]} + a[2] + a[4] + a[6]) << HexOf(a);
    ASSERT_EQ(high, unsigned{a[8]} + a[10] + a[12] + a[14]) << HexOf(a);
  }
}

TEST(SimdLayer, Shifts) {
  for (const Reg& a : Registers()) {
    // The second operand is the first rotated by five bytes with bits flipped, which gives varied
    // pairs without running over all 2,809 of them for each count.
    const Reg b = Bytewise([&](size_t i) { return a[(i + 5) % 16] ^ 0xC3; });
    const std::string what = HexOf(a) + " and" + HexOf(b);
    // Each count from 1 to 7 makes its own instance of the lambda. An ASSERT that fails leaves
    // just that instance, so the other counts are still run.
    EachCount(std::make_integer_sequence<int, 7>{}, [&](auto count) {
      constexpr int n = decltype(count)::value;
      PELKAM_EXPECT_REG(Of(V::template ShiftRight8<n>(B(a))),
                        Bytewise([&](size_t i) { return a[i] >> n; }),
                        "ShiftRight8<" + std::to_string(n) + "> " + what);
      // b moves up by n and a keeps its low n bits. With n = 4, a = 0xAB and b = 0x12 the byte is
      // 0x2B; the 1 shifted out at the top is lost.
      PELKAM_EXPECT_REG(Of(V::template Insert8<n>(B(a), B(b))),
                        Bytewise([&](size_t i) { return (b[i] << n) | (a[i] & ((1u << n) - 1)); }),
                        "Insert8<" + std::to_string(n) + "> " + what);
      // Moves whole units towards lane 0 and fills with zeros. For n = 3 lane 0 gets unit 3, and
      // lanes 5 to 7 are zero.
      PELKAM_EXPECT_REG(Of(V::template ShiftDown16<n>(U(a))),
                        Unitwise([&](size_t i) { return i + n < 8 ? Unit(a, i + n) : 0; }),
                        "ShiftDown16<" + std::to_string(n) + "> " + what);
    });
    EachCount(std::make_integer_sequence<int, 15>{}, [&](auto count) {
      constexpr int n = decltype(count)::value;
      const std::string name = "<" + std::to_string(n) + "> " + what;
      PELKAM_EXPECT_REG(Of(V::template ShiftRight16<n>(U(a))),
                        Unitwise([&](size_t i) { return Unit(a, i) >> n; }), "ShiftRight16" + name);
      PELKAM_EXPECT_REG(Of(V::template Insert16<n>(U(a), U(b))), Unitwise([&](size_t i) {
                          return (Unit(b, i) << n) | (Unit(a, i) & ((1u << n) - 1));
                        }),
                        "Insert16" + name);
      // OrShifted16 may assume that a has no bit at or above n, so the test clears them first.
      // Under that condition a plain or and an insert give the same result.
      const Reg below = Unitwise([&](size_t i) { return Unit(a, i) & ((1u << n) - 1); });
      PELKAM_EXPECT_REG(Of(V::template OrShifted16<n>(U(below), U(b))),
                        Unitwise([&](size_t i) { return Unit(below, i) | Unit(b, i) << n; }),
                        "OrShifted16" + name);
      // The last n bytes of a followed by the first 16 - n of b. For n = 2 that is a14, a15, then
      // b0 to b13.
      PELKAM_EXPECT_REG(Of(V::template Behind<n>(B(a), B(b))), Bytewise([&](size_t i) {
                          return i < size_t{n} ? a[16 - n + i] : b[i - n];
                        }),
                        "Behind" + name);
    });
    EachCount(std::make_integer_sequence<int, 8>{}, [&](auto count) {
      constexpr int n = decltype(count)::value;
      // Each shifted unit below 0x100.
      const Reg c = Unitwise([&](size_t i) { return (Unit(a, i) & (0xFFu << n)); });
      const Reg d = Unitwise([&](size_t i) { return (Unit(b, i) & (0xFFu << n)); });
      // The inputs keep just bits n to n + 7, so every shifted unit fits a byte and it makes no
      // difference whether a layer truncates or saturates. With n = 4 a unit of 0x0AB0 narrows to
      // 0xAB.
      PELKAM_EXPECT_REG(Of(V::template NarrowShiftRight16<n>(U(c), U(d))), Bytewise([&](size_t i) {
                          return (i < 8 ? Unit(c, i) : Unit(d, i - 8)) >> n;
                        }),
                        "NarrowShiftRight16<" + std::to_string(n) + "> " + what);
    });
    EachCount(std::make_integer_sequence<int, 31>{}, [&](auto count) {
      constexpr int n = decltype(count)::value;
      const std::string name = "<" + std::to_string(n) + "> " + what;
      PELKAM_EXPECT_REG(Of(V::template ShiftLeft32<n>(W(a))),
                        Wordwise([&](size_t i) { return Word(a, i) << n; }), "ShiftLeft32" + name);
      PELKAM_EXPECT_REG(Of(V::template ShiftRight32<n>(W(a))),
                        Wordwise([&](size_t i) { return Word(a, i) >> n; }), "ShiftRight32" + name);
      // Counts 1 to 31 are the whole range in which the scalar shifts on 32 bits are defined, so
      // the expected values are sound for each of them.
      PELKAM_EXPECT_REG(Of(V::template Insert32<n>(W(a), W(b))), Wordwise([&](size_t i) {
                          return (Word(b, i) << n) | (Word(a, i) & ((1u << n) - 1));
                        }),
                        "Insert32" + name);
    });
    // i ^ 1 pairs byte 0 with 1, 2 with 3 and so on. It takes no count and therefore stands
    // outside the EachCount calls.
    PELKAM_EXPECT_REG(Of(V::SwapUnitBytes(B(a))), Bytewise([&](size_t i) { return a[i ^ 1]; }),
                      "SwapUnitBytes " + what);
  }
}

// Narrowing, planes and the interleaving stores, on units below 0x100 where
// the operation asks for them.
TEST(SimdLayer, NarrowsPlanesAndInterleaves) {
  for (const Reg& a : Registers()) {
    const Reg b = Bytewise([&](size_t i) { return a[(i + 3) % 16] ^ 0x69; });
    const Reg c = Bytewise([&](size_t i) { return a[(i + 11) % 16] + 7; });
    const std::string what = HexOf(a) + " and" + HexOf(b);
    // The low byte of each unit with zero above it. Narrow16 and ThreePlanes are tested on such
    // units only, so blocks must not rely on them for larger ones.
    const Reg lowA = Unitwise([&](size_t i) { return a[2 * i]; });
    const Reg lowB = Unitwise([&](size_t i) { return b[2 * i]; });
    const Reg lowC = Unitwise([&](size_t i) { return c[2 * i]; });
    PELKAM_EXPECT_REG(Of(V::Narrow16(U(lowA), U(lowB))),
                      Bytewise([&](size_t i) { return i < 8 ? a[2 * i] : b[2 * (i - 8)]; }),
                      "Narrow16 " + what);
    // Here the full registers are passed, since the high byte is taken whatever the low one holds.
    PELKAM_EXPECT_REG(Of(V::NarrowHigh16(U(a), U(b))),
                      Bytewise([&](size_t i) { return i < 8 ? a[2 * i + 1] : b[2 * (i - 8) + 1]; }),
                      "NarrowHigh16 " + what);
    // ThreePlanes lays out a table of 24 bytes for Lookup32: a's low bytes,
    // b's, c's.
    const auto planes = V::ThreePlanes(U(lowA), U(lowB), U(lowC));
    // One lookup has 16 lanes and the table 24 bytes, so two are needed: the first asks for
    // entries 0 to 15, the second for 8 to 23.
    for (unsigned start : {0u, 8u}) {
      const Reg index = Bytewise([&](size_t i) { return (start + i) % 24 + V::kLookup32Bias; });
      PELKAM_EXPECT_REG(Of(V::Lookup32(planes, B(index))), Bytewise([&](size_t i) {
                          // Each third of the table comes from the low bytes of one register:
                          // entry 17 is the second of c's, which is c[2].
                          const size_t k = (start + i) % 24;
                          return k < 8 ? a[2 * k] : k < 16 ? b[2 * (k - 8)] : c[2 * (k - 16)];
                        }),
                        "ThreePlanes from " + std::to_string(start) + " " + what);
    }
    // Sized for the store of three registers, which fills all 48 bytes; the other stores here
    // write the first 32.
    std::array<uint8_t, 48> out{};
    V::StoreInterleaved(out.data(), B(a), B(b));
    for (size_t i = 0; i < 32; ++i) {
      ASSERT_EQ(out[i], i % 2 == 0 ? a[i / 2] : b[i / 2]) << "StoreInterleaved of two " << what;
    }
    V::StoreInterleaved(out.data(), B(a), B(b), B(c));
    for (size_t i = 0; i < 48; ++i) {
      // The remainder picks the register and the quotient the byte within it, so bytes 3, 4 and 5
      // are a[1], b[1] and c[1].
      const Reg& from = i % 3 == 0 ? a : i % 3 == 1 ? b : c;
      ASSERT_EQ(out[i], from[i / 3]) << "StoreInterleaved of three, byte " << i << " " << what;
    }
    // Each byte becomes a unit with zero beside it. The flag picks the place: 0x41 is stored as 41
    // 00 with false and as 00 41 with true, the little-endian and big-endian forms of the same
    // character.
    V::template StoreWidened<false>(out.data(), B(a));
    for (size_t i = 0; i < 32; ++i) {
      ASSERT_EQ(out[i], i % 2 == 0 ? a[i / 2] : 0) << "StoreWidened low " << what;
    }
    V::template StoreWidened<true>(out.data(), B(a));
    for (size_t i = 0; i < 32; ++i) {
      ASSERT_EQ(out[i], i % 2 == 1 ? a[i / 2] : 0) << "StoreWidened high " << what;
    }
  }
}

// The base's defaults on this layer's primitives, overridden or not, held
// to the layer's own operations, which the tests above hold to their
// definitions: a default that only a future layer takes is tested too.
TEST(SimdLayer, BaseDefaultsEqualTheLayer) {
  using Base = V::Base;
  for (const Reg& a : Registers()) {
    const Reg b = Bytewise([&](size_t i) { return a[(i + 7) % 16] ^ 0x96; });
    const std::string what = HexOf(a) + " and" + HexOf(b);
    std::array<uint8_t, 64> memory{};
    // Adding the position makes the four blocks differ from one another, so a default that loads a
    // block from the wrong offset is caught.
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(a[i % 16] * 3 + i);
    const auto quad = Base::Load64(memory.data());
    const auto own = V::Load64(memory.data());
    for (size_t k = 0; k < 4; ++k) PELKAM_EXPECT_REG(Of(quad.val[k]), Of(own.val[k]), "Load64");
    // Load64Apart must return the same four blocks as Load64, which makes the two interchangeable
    // for a caller as far as the values go.
    const auto apart = V::Load64Apart(memory.data());
    const auto baseApart = Base::Load64Apart(memory.data());
    for (size_t k = 0; k < 4; ++k) {
      PELKAM_EXPECT_REG(Of(apart.val[k]), Of(own.val[k]), "Load64Apart");
      PELKAM_EXPECT_REG(Of(baseApart.val[k]), Of(own.val[k]), "Base::Load64Apart");
    }
    // Returns the whole 48-byte buffer, not just the part written. Where a default writes more or
    // fewer bytes than the layer, the untouched 0x5A shows the difference.
    const auto stored = [&](auto store) {
      std::array<uint8_t, 48> out;
      out.fill(0x5A);
      store(out.data());
      return out;
    };
    ASSERT_EQ(stored([&](uint8_t* p) { Base::Store32(p, B(a), B(b)); }),
              stored([&](uint8_t* p) { V::Store32(p, B(a), B(b)); }))
        << "Store32 " << what;
    ASSERT_EQ(stored([&](uint8_t* p) { Base::StoreInterleaved(p, B(a), B(b)); }),
              stored([&](uint8_t* p) { V::StoreInterleaved(p, B(a), B(b)); }))
        << "StoreInterleaved " << what;
    ASSERT_EQ(stored([&](uint8_t* p) { Base::template StoreWidened<false>(p, B(a)); }),
              stored([&](uint8_t* p) { V::template StoreWidened<false>(p, B(a)); }))
        << "StoreWidened " << what;
    ASSERT_EQ(stored([&](uint8_t* p) { Base::template StoreWidened<true>(p, B(a)); }),
              stored([&](uint8_t* p) { V::template StoreWidened<true>(p, B(a)); }))
        << "StoreWidened high " << what;
    // With a as both the mask and the second source, the result is a & b for either version.
    PELKAM_EXPECT_REG(Of(Base::Select(B(a), B(b), B(a))), Of(V::Select(B(a), B(b), B(a))),
                      "Select bytes " + what);
    PELKAM_EXPECT_REG(Of(Base::Select(U(a), U(b), U(a))), Of(V::Select(U(a), U(b), U(a))),
                      "Select units " + what);
    ASSERT_EQ(Base::AnyOf(B(a), B(b)), V::AnyOf(B(a), B(b))) << what;
    ASSERT_EQ(Base::AnyOf(U(a), U(b)), V::AnyOf(U(a), U(b))) << what;
    // These are the ranges of the MaxIn8 test above, now passed as ordinary variables to both
    // versions.
    for (const auto& [low, high] : {std::pair{0x80u, 0xE0u}, {0xE0u, 0xF0u}, {0xF0u, 0x100u}}) {
      ASSERT_EQ(Base::MaxIn8(B(a), low, high), V::MaxIn8(B(a), low, high)) << what;
    }
    for (const uint16_t limit : kUnitEdges) {
      // No unit is below 0, and limit - 1 would wrap to 0xFFFF. The compare tests above start at 1
      // for the same operation.
      if (limit == 0) continue;
      PELKAM_EXPECT_REG(Of(Base::Below16(U(a), limit)), Of(V::Below16(U(a), limit)),
                        "Below16 " + std::to_string(limit) + " " + what);
    }
    PELKAM_EXPECT_REG(Of(Base::NarrowHigh16(U(a), U(b))), Of(V::NarrowHigh16(U(a), U(b))),
                      "NarrowHigh16 " + what);
    EachCount(std::make_integer_sequence<int, 8>{}, [&](auto count) {
      constexpr int n = decltype(count)::value;
      // The operands are cut down as in the Shifts test, because the two versions need to agree
      // only where each shifted unit fits a byte.
      const Reg c = Unitwise([&](size_t i) { return (Unit(a, i) & (0xFFu << n)); });
      const Reg d = Unitwise([&](size_t i) { return (Unit(b, i) & (0xFFu << n)); });
      PELKAM_EXPECT_REG(Of(Base::template NarrowShiftRight16<n>(U(c), U(d))),
                        Of(V::template NarrowShiftRight16<n>(U(c), U(d))),
                        "NarrowShiftRight16 " + what);
    });
    EachCount(std::make_integer_sequence<int, 15>{}, [&](auto count) {
      constexpr int n = decltype(count)::value;
      // The bits from n up are cleared here too: outside that condition an or and an insert could
      // differ with neither being wrong.
      const Reg below = Unitwise([&](size_t i) { return Unit(a, i) & ((1u << n) - 1); });
      PELKAM_EXPECT_REG(Of(Base::template OrShifted16<n>(U(below), U(b))),
                        Of(V::template OrShifted16<n>(U(below), U(b))), "OrShifted16 " + what);
    });
  }
  // Blend and the bit gatherers are compared for bytes and units, so masks of four-byte lanes are
  // not needed.
  for (const size_t laneBytes : {size_t{1}, size_t{2}}) {
    for (const Reg& m : Masks(laneBytes)) {
      for (const Reg& n : Masks(laneBytes)) {
        const std::string what = HexOf(m) + " and" + HexOf(n);
        if (laneBytes == 1) {
          // With m as both mask and second source the outcome is m & n, and it is again made of
          // whole lanes.
          PELKAM_EXPECT_REG(Of(Base::Blend(B(m), B(n), B(m))), Of(V::Blend(B(m), B(n), B(m))),
                            "Blend bytes " + what);
          ASSERT_EQ(Base::Bits8(B(m), B(n)), V::Bits8(B(m), B(n))) << what;
        } else {
          PELKAM_EXPECT_REG(Of(Base::Blend(U(m), U(n), U(m))), Of(V::Blend(U(m), U(n), U(m))),
                            "Blend units " + what);
          ASSERT_EQ(Base::LaneBits16(U(m), U(n)), V::LaneBits16(U(m), U(n))) << what;
        }
      }
      // AnyUpTo takes a single mask, so it is checked outside the loop over n and not once more
      // for each second mask.
      if (laneBytes == 1) {
        for (unsigned last = 0; last < 16; ++last) {
          ASSERT_EQ(Base::AnyUpTo(B(m), last), V::AnyUpTo(B(m), last)) << last << HexOf(m);
        }
      }
    }
  }
}

#undef PELKAM_EXPECT_REG

}  // namespace
}  // namespace pelkam::test

#endif  // PELKAM_CHARSET_SIMD
