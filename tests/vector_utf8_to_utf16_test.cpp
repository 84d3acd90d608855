// SPDX-License-Identifier: MIT
// The vector UTF-8 -> UTF-16 path against the character-at-a-time loop it
// must equal: same result, same cursors, same bytes written, nothing touched
// behind them, on texts that put every kind of block boundary, fault,
// truncation and room limit at every offset of a block. In a build without
// a vector path both sides are the scalar loop and the test still passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "harness.h"
#include "utf8_to_utf16.h"
#include "vector_bench.h"

namespace pelkam::test {
namespace {

using charset::ByteOrder;
using charset::Cursors;
using charset::Utf8ToUtf16;

// `vector` is what the plug-ins run, short calls by their own routine;
// `blocks` takes the blocks at every length, so that short inputs reach them.
struct Pair {
  const char* name;
  Routine vector;
  Routine blocks;
  Routine scalar;
};

template <ByteOrder kOrder, bool kMark>
constexpr Pair kPair{
    kOrder == ByteOrder::BigEndian ? (kMark ? "BE+mark" : "BE") : (kMark ? "LE+mark" : "LE"),
    Through<Utf8ToUtf16, kOrder, charset::Path::Vector, kMark>,
    ByBlocks<Utf8ToUtf16, kOrder, kMark>,
    Through<Utf8ToUtf16, kOrder, charset::Path::Scalar, kMark>};

const Pair kPairs[] = {kPair<ByteOrder::LittleEndian, false>, kPair<ByteOrder::BigEndian, false>};
const Pair kAllPairs[] = {kPair<ByteOrder::LittleEndian, false>, kPair<ByteOrder::BigEndian, false>,
                          kPair<ByteOrder::LittleEndian, true>, kPair<ByteOrder::BigEndian, true>};

// Continuation bytes behind the input count: a block that read them would
// complete a character the count cuts off.
constexpr uint8_t kBehindInput = 0xAC;

// Both routines at alignments that change with the case, so the sweeps
// below meet every one.
void ExpectSame(const Pair& pair, const Bytes& input, size_t room, const std::string& what) {
  static VectorBench bench(kBehindInput);
  const size_t inAlign = (input.size() + room / 2) % 16;
  ASSERT_TRUE(bench.Agree(pair.blocks, pair.scalar, input, input.size(), inAlign, room,
                          (inAlign * 7 + room) % 16, std::string(pair.name) + " blocks " + what));
  if (input.size() > charset::kShortTextBytes) return;
  ASSERT_TRUE(bench.Agree(pair.vector, pair.scalar, input, input.size(), inAlign, room,
                          (inAlign * 7 + room) % 16, std::string(pair.name) + " " + what));
}

enum class Mix { Ascii, TwoByte, ThreeByte, FourByte, Runs, Random };

struct MixCase {
  const char* name;
  Mix mix;
};
const MixCase kMixes[] = {
    {"ascii", Mix::Ascii},        {"two-byte", Mix::TwoByte}, {"three-byte", Mix::ThreeByte},
    {"four-byte", Mix::FourByte}, {"runs", Mix::Runs},        {"random", Mix::Random}};

// A code point of UTF-8 length `length`, leaning on the ends of each range
// where the decoders' bit fields and range checks turn over.
uint32_t CodePointOfLength(unsigned length, std::mt19937& rng) {
  static const uint32_t kEdges[5][6] = {{},
                                        {0x00, 0x01, 0x20, 0x41, 0x7E, 0x7F},
                                        {0x80, 0xBF, 0xFF, 0x100, 0x7BF, 0x7FF},
                                        {0x800, 0xFFF, 0xD7FF, 0xE000, 0xFEFF, 0xFFFF},
                                        {0x10000, 0x1F600, 0x3FFFF, 0x40000, 0x10FFFE, 0x10FFFF}};
  static const uint32_t kLow[5] = {0, 0x00, 0x80, 0x800, 0x10000};
  static const uint32_t kHigh[5] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
  if (rng() % 4 == 0) return kEdges[length][rng() % 6];
  for (;;) {
    const auto cp =
        static_cast<uint32_t>(kLow[length] + rng() % (kHigh[length] - kLow[length] + 1));
    if (cp < 0xD800 || cp > 0xDFFF) return cp;
  }
}

// At least `bytes` bytes of well-formed UTF-8 of the given mix.
Bytes Text(Mix mix, size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes text;
  unsigned runLength = 0;
  unsigned length = 1;
  while (text.size() < bytes) {
    switch (mix) {
      case Mix::Ascii:
        length = 1;
        break;
      case Mix::TwoByte:
        length = rng() % 5 == 0 ? 1 : 2;
        break;
      case Mix::ThreeByte:
        length = rng() % 5 == 0 ? 1 : 3;
        break;
      case Mix::FourByte:
        length = 4;
        break;
      case Mix::Runs:
        // Runs long enough to fill blocks, short enough to end inside them.
        if (runLength == 0) {
          length = static_cast<unsigned>(1 + rng() % 4);
          runLength = static_cast<unsigned>(1 + rng() % 24);
        }
        --runLength;
        break;
      case Mix::Random:
        length = static_cast<unsigned>(1 + rng() % 4);
        break;
    }
    const Bytes encoded = EncodeUtf8(CodePointOfLength(length, rng));
    text.insert(text.end(), encoded.begin(), encoded.end());
  }
  return text;
}

// Every prefix, so every length from empty to a few blocks and every cut
// through a character, with ample room, with and without the mark (which
// leaves the short routines one character less, or none).
TEST(VectorUtf8ToUtf16, EveryLengthOfEveryMix) {
  for (const MixCase& mix : kMixes) {
    const Bytes text = Text(mix.mix, 200, 1);
    for (size_t length = 0; length <= 200; ++length) {
      const Bytes input(text.begin(), text.begin() + static_cast<ptrdiff_t>(length));
      for (const Pair& pair : kAllPairs) {
        ExpectSame(pair, input, AmpleRoom(input), std::string(mix.name) + " prefix");
      }
    }
  }
}

// Every room from none to ample, which stops the call at every output
// offset of every block, with and without the mark.
TEST(VectorUtf8ToUtf16, EveryRoom) {
  for (const MixCase& mix : kMixes) {
    const Bytes input = Text(mix.mix, 100, 2);
    for (size_t room = 0; room <= AmpleRoom(input); ++room) {
      for (const Pair& pair : kAllPairs) ExpectSame(pair, input, room, mix.name);
    }
  }
}

struct Fault {
  const char* name;
  const char* bytes;
};
// Each kind of ill-formed character, followed by text again.
const Fault kFaults[] = {
    {"stray continuation", "80"},
    {"stray continuation", "BF"},
    {"bad continuation", "C3 41"},
    {"bad continuation", "E2 82 41"},
    {"bad continuation", "E2 41 82"},
    {"bad continuation", "F0 9F 98 41"},
    {"overlong", "C0 80"},
    {"overlong", "C1 BF"},
    {"overlong", "E0 9F BF"},
    {"overlong", "F0 8F BF BF"},
    {"surrogate", "ED A0 80"},
    {"surrogate", "ED BF BF"},
    {"too large", "F4 90 80 80"},
    {"too large", "F5 80 80 80"},
    {"too large", "F7 BF BF BF"},
    {"not a lead", "F8 80 80 80"},
    {"not a lead", "FF"},
    {"too many continuations", "C3 A9 A9"},
    {"too many continuations", "E2 82 AC AC"},
    // Two character starts, then only continuations to the end of one block
    // or of two: the one fault a block can see is at its last start, the 41
    // that cuts C3 short.
    {"bad continuation, then continuations", "C3 41 80 80 80 80 80 80 80 80 80 80 80 80 80 80"},
    {"bad continuation, then continuations",
     "C3 41 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 "
     "80"},
    // A character whose surplus continuations run to the end of the block:
    // behind the last start, where a block ends its check, it leaves one
    // character ending in the block's second half.
    {"too many continuations", "C3 A9 A9 A9 A9 A9 A9"},
    // Five 3-byte sequences in a row, the shape of a block of CJK, each out
    // of range.
    {"five surrogates", "ED A0 80 ED A0 80 ED A0 80 ED A0 80 ED A0 80"},
    {"five overlong", "E0 9F BF E0 9F BF E0 9F BF E0 9F BF E0 9F BF"},
    // A block of four 4-byte sequences in a row, each out of range.
    {"four overlong", "F0 80 80 80 F0 80 80 80 F0 80 80 80 F0 80 80 80"},
    {"four overlong", "F0 8F BF BF F0 8F BF BF F0 8F BF BF F0 8F BF BF"},
    {"four too large", "F4 90 80 80 F4 90 80 80 F4 90 80 80 F4 90 80 80"},
    {"four too large", "F7 BF BF BF F7 BF BF BF F7 BF BF BF F7 BF BF BF"},
};

// A fault at every offset of the first blocks of every mix: the vector path
// must stop before the block holding it, and the scalar loop must find it.
// The text before the fault is cut at a character boundary near the offset.
TEST(VectorUtf8ToUtf16, FaultAtEveryOffset) {
  for (const MixCase& mix : kMixes) {
    const Bytes text = Text(mix.mix, 120, 3);
    for (size_t offset = 0; offset < 48; ++offset) {
      size_t cut = offset;
      while (cut > 0 && (text[cut] & 0xC0) == 0x80) --cut;
      for (const Fault& fault : kFaults) {
        Bytes input(text.begin(), text.begin() + static_cast<ptrdiff_t>(cut));
        const Bytes bad = Hex(fault.bytes);
        input.insert(input.end(), bad.begin(), bad.end());
        input.insert(input.end(), text.begin() + static_cast<ptrdiff_t>(cut), text.end());
        for (const Pair& pair : kPairs) {
          ExpectSame(pair, input, AmpleRoom(input),
                     std::string(mix.name) + " with " + fault.name + " at " + std::to_string(cut));
        }
      }
    }
  }
}

// A stray continuation in every lane of the ASCII runs' 64-byte windows,
// among NULs: the runs test the four blocks ORed together, where an ASCII
// letter beside the byte sets bits below its top bit and NUL sets none, so
// only among NULs would a limit one too high let it pass. The runs start in
// the main loop (behind a block of ASCII) and in the 2-byte blocks' loop
// (behind two blocks of accents, which enter that loop).
TEST(VectorUtf8ToUtf16, StrayContinuationAmongNuls) {
  Bytes accents;
  for (int i = 0; i < 16; ++i) accents.insert(accents.end(), {0xC3, 0xA9});
  const Bytes kBefore[] = {Bytes(16, 'a'), accents};
  for (const Bytes& before : kBefore) {
    for (size_t offset = 0; offset < 128; ++offset) {
      Bytes input = before;
      input.resize(before.size() + 160, 0x00);
      input[before.size() + offset] = 0x80;
      for (const Pair& pair : kPairs) {
        ExpectSame(pair, input, AmpleRoom(input), "0x80 at " + std::to_string(offset));
      }
    }
  }
}

// The 3-byte loop tries its run of five characters before it tests the
// block's kind, and the run leaves the block's 16th byte alone: whatever
// stands there (a character of any length, a stray continuation, a byte
// that is never UTF-8, a cut character) starts the next block, which the
// loop must test again. The runs before it put the loop in place.
TEST(VectorUtf8ToUtf16, WhateverFollowsAThreeByteRun) {
  const char* const kFollowers[] = {"41",       "C3 A9", "E4 B8 AD", "F0 9F 98 80", "80",
                                    "FF",       "C0 80", "ED A0 80", "F4 90 80 80", "E4 B8",
                                    "F0 9F 98", "00"};
  const Bytes run = Hex("E4 B8 AD E6 96 87 E5 AD 97 ED 9F BF EE 80 80");
  for (size_t runs = 1; runs <= 3; ++runs) {
    for (const char* follower : kFollowers) {
      Bytes input;
      for (size_t k = 0; k < runs; ++k) input.insert(input.end(), run.begin(), run.end());
      const Bytes after = Hex(follower);
      input.insert(input.end(), after.begin(), after.end());
      input.insert(input.end(), run.begin(), run.end());
      input.insert(input.end(), 20, 'a');
      for (const size_t cut : {input.size(), runs * run.size() + after.size()}) {
        const Bytes piece(input.begin(), input.begin() + static_cast<ptrdiff_t>(cut));
        for (const Pair& pair : kPairs) {
          ExpectSame(pair, piece, AmpleRoom(piece),
                     std::string("[") + follower + "] behind " + std::to_string(runs) +
                         " runs, " + std::to_string(cut) + " bytes");
        }
      }
    }
  }
}

// An incomplete character at the end, right behind every offset: the block
// that would complete it from bytes beyond the count must not be taken.
TEST(VectorUtf8ToUtf16, TruncatedCharacterAtEveryOffset) {
  const char* const kStubs[] = {"C3", "E2", "E2 82", "F0", "F0 9F", "F0 9F 98", "ED A0", "F4 90"};
  for (const MixCase& mix : kMixes) {
    const Bytes text = Text(mix.mix, 60, 4);
    for (size_t cut = 0; cut < 48; ++cut) {
      if ((text[cut] & 0xC0) == 0x80) continue;
      for (const char* stub : kStubs) {
        Bytes input(text.begin(), text.begin() + static_cast<ptrdiff_t>(cut));
        const Bytes tail = Hex(stub);
        input.insert(input.end(), tail.begin(), tail.end());
        for (const Pair& pair : kPairs) {
          ExpectSame(pair, input, AmpleRoom(input),
                     std::string(mix.name) + " cut at " + std::to_string(cut));
        }
      }
    }
  }
}

// Every alignment of input and output, the text ending in a character cut
// short that the bytes behind the count would complete.
TEST(VectorUtf8ToUtf16, EveryAlignment) {
  VectorBench bench(kBehindInput);
  for (const MixCase& mix : kMixes) {
    Bytes text = Text(mix.mix, 90, 5);
    text.push_back(0xE2);
    text.push_back(0x82);
    for (const Pair& pair : kPairs) {
      for (size_t inAlign = 0; inAlign < 16; ++inAlign) {
        for (size_t outAlign = 0; outAlign < 16; ++outAlign) {
          ASSERT_TRUE(bench.Agree(pair.vector, pair.scalar, text, text.size(), inAlign,
                                  AmpleRoom(text), outAlign,
                                  std::string(pair.name) + " " + mix.name));
        }
      }
    }
  }
}

#if PELKAM_CHARSET_SIMD
// The blocks alone, without the character loop behind them: on well-formed
// text with ample room they must take all of it but less than a block at
// the end, whatever its mix. Whatever they leave, the character loop
// converts just as well, so only this sees a block shape that the vector
// code has stopped taking (a range check too strict, a shape test that
// never passes).
TEST(VectorUtf8ToUtf16, BlocksTakeWellFormedText) {
  namespace simd = charset::simd;
  for (const MixCase& mix : kMixes) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
      const Bytes text = Text(mix.mix, 40 + 7 * seed, 100 + seed);
      // The whole text with ample room, and one block with just the room
      // the blocks need for it.
      for (const bool oneBlock : {false, true}) {
        const size_t length = oneBlock ? simd::kUtf8BlockBytes : text.size();
        Bytes out(oneBlock ? simd::kUtf16BlockRoom : 2 * length + simd::kUtf16BlockRoom);
        for (const ByteOrder order : {ByteOrder::LittleEndian, ByteOrder::BigEndian}) {
          Cursors c{text.data(), length, out.data(), out.size()};
          if (order == ByteOrder::BigEndian) {
            simd::ConvertUtf8ToUtf16Blocks<simd::Isa, ByteOrder::BigEndian>(c);
          } else {
            simd::ConvertUtf8ToUtf16Blocks<simd::Isa, ByteOrder::LittleEndian>(c);
          }
          ASSERT_LT(c.left, simd::kUtf8BlockBytes)
              << mix.name << " seed " << seed << ": the blocks stopped at byte "
              << (c.src - text.data()) << " of ["
              << ToHex(Bytes(text.begin(), text.begin() + static_cast<ptrdiff_t>(length))) << "]";
        }
      }
    }
  }
}

// One block through a shape path alone: it must take the block whole and
// write the units of the character loop.
template <ByteOrder kOrder>
void ExpectShapeTaken(bool fourByte, const Bytes& block, const std::string& what) {
  namespace simd = charset::simd;
  using V = simd::Isa;
  Bytes out(simd::kUtf16BlockRoom);
  uint8_t* dst = out.data();
  const size_t read =
      fourByte ? simd::utf8_to_utf16::ConvertFourByteBlock<V, kOrder>(dst, V::Load(block.data()))
               : simd::utf8_to_utf16::ConvertFiveThreeByte<V, kOrder>(dst, V::Load(block.data()));
  out.resize(static_cast<size_t>(dst - out.data()));
  ExpectPieceTook<Utf8ToUtf16, kOrder>(block, read, out,
                                       fourByte ? simd::utf8_to_utf16::kFourByteBlockBytes
                                                : simd::utf8_to_utf16::kFiveThreeByteBytes,
                                       what);
}

// The paths for five 3-byte characters in a row and for four 4-byte ones,
// with every edge of their range in every character's place. Refused, such
// a block goes to the general decoding, which writes the same units, so
// only this sees a shape path that has stopped taking its shape (a range
// test too strict, bits put in the wrong place that then fail it).
TEST(VectorUtf8ToUtf16, ShapePathsTakeTheirShapes) {
  const std::vector<uint32_t> threeByte = {0x800,  0x801,  0xFFF,  0x1000, 0x7FFF,
                                           0x8000, 0xD7FF, 0xE000, 0xFFFE, 0xFFFF};
  const std::vector<uint32_t> fourByte = {0x10000, 0x10001, 0x1FFFF,  0x20000,  0x3FFFF,
                                          0x40000, 0xFFFFF, 0x100000, 0x10FFFE, 0x10FFFF};
  for (const bool four : {false, true}) {
    const std::vector<uint32_t>& pool = four ? fourByte : threeByte;
    const size_t characters = four ? 4 : 5;
    for (size_t place = 0; place < characters; ++place) {
      for (size_t pick = 0; pick < pool.size(); ++pick) {
        Bytes block;
        for (size_t k = 0; k < characters; ++k) {
          const Bytes encoded =
              EncodeUtf8(k == place ? pool[pick] : pool[(pick + 3 * k + 1) % pool.size()]);
          block.insert(block.end(), encoded.begin(), encoded.end());
        }
        if (!four) block.push_back(0x41);
        const std::string what = std::string(four ? "four 4-byte" : "five 3-byte") + ", [" +
                                 ToHex(EncodeUtf8(pool[pick])) + "] at " + std::to_string(place);
        ExpectShapeTaken<ByteOrder::LittleEndian>(four, block, what + " LE");
        ExpectShapeTaken<ByteOrder::BigEndian>(four, block, what + " BE");
      }
    }
  }
}

// Two blocks through the double path alone, for each kind: well-formed,
// they must be taken up to their last character start, with the units of
// the character loop. Refused, each block would go alone to the same
// units, so only this sees a double path that has stopped taking blocks.
template <ByteOrder kOrder, int kLongest>
void ExpectDoubleTaken(const Bytes& text, const std::string& what) {
  namespace simd = charset::simd;
  using V = simd::Isa;
  size_t lastStart = 31;
  while ((text[lastStart] & 0xC0) == 0x80) --lastStart;
  Bytes out(2 * simd::kUtf16BlockRoom + simd::kUtf8BlockBytes);
  uint8_t* dst = out.data();
  const size_t read = simd::utf8_to_utf16::ConvertDoubleBlock<V, kOrder, kLongest>(
      dst, V::Load(text.data()), V::Load(text.data() + simd::kUtf8BlockBytes));
  out.resize(static_cast<size_t>(dst - out.data()));
  ExpectPieceTook<Utf8ToUtf16, kOrder>(Bytes(text.begin(), text.begin() + 32), read, out, lastStart,
                                       what);
}

TEST(VectorUtf8ToUtf16, DoubleBlocksTakeTheirText) {
  for (uint32_t seed = 0; seed < 60; ++seed) {
    const std::string what = "seed " + std::to_string(seed);
    const Bytes two = Text(Mix::TwoByte, 32, 200 + seed);
    const Bytes three = Text(Mix::ThreeByte, 32, 300 + seed);
    const Bytes four = Text(seed % 2 == 0 ? Mix::FourByte : Mix::Random, 32, 400 + seed);
    ExpectDoubleTaken<ByteOrder::LittleEndian, 2>(two, what + " two-byte LE");
    ExpectDoubleTaken<ByteOrder::BigEndian, 2>(two, what + " two-byte BE");
    ExpectDoubleTaken<ByteOrder::LittleEndian, 3>(three, what + " three-byte LE");
    ExpectDoubleTaken<ByteOrder::BigEndian, 3>(three, what + " three-byte BE");
    ExpectDoubleTaken<ByteOrder::LittleEndian, 4>(four, what + " four-byte LE");
    ExpectDoubleTaken<ByteOrder::BigEndian, 4>(four, what + " four-byte BE");
  }
}
#endif

// Long random texts with sparse faults, cut and limited at random: what the
// systematic sweeps above do not combine.
TEST(VectorUtf8ToUtf16, RandomTextsWithSparseFaults) {
  std::mt19937 rng(6);
  for (int round = 0; round < 300; ++round) {
    Bytes input =
        Text(kMixes[rng() % std::size(kMixes)].mix, 20 + rng() % 400, static_cast<uint32_t>(rng()));
    if (rng() % 2 == 0) {
      const Bytes bad = Hex(kFaults[rng() % std::size(kFaults)].bytes);
      const auto at = input.begin() + static_cast<ptrdiff_t>(rng() % input.size());
      input.insert(at, bad.begin(), bad.end());
    }
    if (rng() % 3 == 0) input.resize(rng() % input.size());
    const size_t room = rng() % 2 == 0 ? AmpleRoom(input) : rng() % (AmpleRoom(input) + 1);
    for (const Pair& pair : kAllPairs) ExpectSame(pair, input, room, "random");
  }
}

}  // namespace
}  // namespace pelkam::test
