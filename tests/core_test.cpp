// SPDX-License-Identifier: MIT
// The two core routines, called directly (and so built with the sanitizers
// in the host build).
#include <gtest/gtest.h>

#include <cstdint>

#include "cases.h"
#include "checks.h"
#include "texts.h"
#include "utf16_to_utf8.h"
#include "utf8_to_utf16.h"

namespace pelkam::test {
namespace {

using charset::ByteOrder;
using charset::ConvertUtf16ToUtf8;
using charset::ConvertUtf8ToUtf16;

// Fixes the byte order and the mark setting of the two conversion routines, which gives plain
// functions of the one shape the shared checks accept. The tests pass these through tables of
// cases, input cut into pieces, every scalar value, and input too short to convert. Each function
// moves the input and output pointers forward and lowers both counts as it goes, and the last test
// checks that bookkeeping directly.
constexpr Function kUtf16BEToUtf8 = [](const uint8_t** i, size_t* n, uint8_t** o, size_t* m) {
  return ConvertUtf16ToUtf8(i, n, o, m, ByteOrder::BigEndian);
};
constexpr Function kUtf16LEToUtf8 = [](const uint8_t** i, size_t* n, uint8_t** o, size_t* m) {
  return ConvertUtf16ToUtf8(i, n, o, m, ByteOrder::LittleEndian);
};
// The final false means that no byte order mark is written.
constexpr Function kUtf8ToUtf16BE = [](const uint8_t** i, size_t* n, uint8_t** o, size_t* m) {
  return ConvertUtf8ToUtf16(i, n, o, m, ByteOrder::BigEndian, false);
};
constexpr Function kUtf8ToUtf16LE = [](const uint8_t** i, size_t* n, uint8_t** o, size_t* m) {
  return ConvertUtf8ToUtf16(i, n, o, m, ByteOrder::LittleEndian, false);
};
// The final true puts a byte order mark in front of the text.
constexpr Function kUtf8ToUtf16LEWithMark = [](const uint8_t** i, size_t* n, uint8_t** o,
                                               size_t* m) {
  return ConvertUtf8ToUtf16(i, n, o, m, ByteOrder::LittleEndian, true);
};

// The Order passed must agree with the one fixed in the wrapper, or correct output would be
// compared with swapped bytes.
TEST(CoreUtf16ToUtf8, Table) {
  CheckUtf16ToUtf8Table(kUtf16BEToUtf8, Order::BigEndian);
  CheckUtf16ToUtf8Table(kUtf16LEToUtf8, Order::LittleEndian);
}

TEST(CoreUtf8ToUtf16, Table) {
  CheckUtf8ToUtf16Table(kUtf8ToUtf16BE, Order::BigEndian);
  CheckUtf8ToUtf16Table(kUtf8ToUtf16LE, Order::LittleEndian);
}

TEST(CoreUtf8ToUtf16, LeadWithMarkTable) {
  for (const Case& c : kUtf8ToUtf16WithMarkCases) CheckCase(kUtf8ToUtf16LEWithMark, c);
}

TEST(CoreUtf8ToUtf16, BigEndianMarkIsWrittenBigEndian) {
  constexpr Function withMarkBE = [](const uint8_t** i, size_t* n, uint8_t** o, size_t* m) {
    return ConvertUtf8ToUtf16(i, n, o, m, ByteOrder::BigEndian, true);
  };
  // One input byte becomes four output bytes: FEFF for the mark, then 0041, both high byte first.
  EXPECT_EQ(Convert(withMarkBE, Hex("41"), 4), (Outcome{0, 1, Hex("FEFF 0041")}));
}

TEST(Core, PiecesMatchOneCall) {
  const Bytes utf8 = Utf8Of(MixedCodePoints());
  const Bytes utf16be = Utf16BEOf(MixedCodePoints());
  CheckPiecesMatchOneCall(kUtf8ToUtf16BE, utf8);
  CheckPiecesMatchOneCall(kUtf8ToUtf16LE, utf8);
  CheckPiecesMatchOneCall(kUtf16BEToUtf8, utf16be);
  // Swapping the bytes of each unit turns the big-endian text into the same text in little-endian.
  CheckPiecesMatchOneCall(kUtf16LEToUtf8, SwapUnits(utf16be));
}

TEST(Core, EveryScalarValue) {
  CheckEveryScalarValue(kUtf8ToUtf16BE, kUtf16BEToUtf8, Order::BigEndian, false);
  CheckEveryScalarValue(kUtf8ToUtf16LE, kUtf16LEToUtf8, Order::LittleEndian, false);
}

TEST(Core, ReadsOnlyTheCountWhenNothingCanBeConverted) {
  CheckReadsOnlyTheCount(kUtf8ToUtf16BE, 0);
  CheckReadsOnlyTheCount(kUtf8ToUtf16LEWithMark, 0);
  // A UTF-16 unit takes two bytes, so a single byte cannot be converted either. In UTF-8 one byte
  // may be a whole character, which is why only 0 is tried above.
  for (size_t count : {0, 1}) {
    CheckReadsOnlyTheCount(kUtf16BEToUtf8, count);
    CheckReadsOnlyTheCount(kUtf16LEToUtf8, count);
  }
}

// Room is compared as a count, so a count near SIZE_MAX cannot wrap a
// pointer comparison into a false "no room".
TEST(Core, HugeOutputCount) {
  for (Function fn : {kUtf8ToUtf16BE, kUtf16BEToUtf8}) {
    // Both inputs are U+0041 and U+1F600. They become 6 bytes of UTF-16 or 5 of UTF-8, so the 8
    // bytes of real space suffice although the stated room is far larger.
    const Bytes input = fn == kUtf8ToUtf16BE ? Hex("41 F09F9880") : Hex("0041 D83D DE00");
    Bytes out(8, kCanary);
    const uint8_t* in = input.data();
    size_t inCount = input.size();
    uint8_t* o = out.data();
    size_t room = SIZE_MAX;
    EXPECT_EQ(fn(&in, &inCount, &o, &room), Pelkam_Charset_Complete);
    EXPECT_EQ(inCount, 0u);
    // The room must fall by exactly the bytes written: to SIZE_MAX - 6 for UTF-16 and SIZE_MAX - 5
    // for UTF-8.
    EXPECT_EQ(room, SIZE_MAX - static_cast<size_t>(o - out.data()));
  }
}

}  // namespace
}  // namespace pelkam::test
