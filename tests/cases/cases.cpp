// SPDX-License-Identifier: MIT
#include "cases.h"

#include <gtest/gtest.h>

namespace pelkam::test {

namespace {
// Holds the conversion tables and the runner that plays one row against a conversion function.
// Inputs and outputs are hex text, which CheckCase decodes, swaps to the other byte order on
// request and turns into an expected result, consumed count and output. The arrays are local to
// this file and are reached through the spans below them. Room and consumed count bytes, not
// characters or units. The output column holds what was written before the call stopped, so a row
// that ends in an error can still expect bytes.
constexpr int32_t kOk = Pelkam_Charset_Complete;
// Covers two kinds of shortage, told apart by the room column. With ample room the input ends
// inside a character, as in "high surrogate last"; with a small room a whole character does not
// fit, as in "1 byte short for 3". Either way consumed stops before that character: "0041 20AC
// 0042" with room 3 writes 41, has 2 bytes left where 20AC needs 3, and so reports 2 consumed.
constexpr int32_t kMore = Pelkam_Charset_NeedMore;
// Takes precedence over a lack of room: DC00 with room 0 is ill-formed, not short of room. It
// needs a complete look at the character, though, so D83D alone gives kMore and only D83D followed
// by 0041 gives kBad. Consumed then stays before the high surrogate, not between the two units.
constexpr int32_t kBad = Pelkam_Charset_Invalid;

// clang-format off
constexpr Case kUtf16ToUtf8[] = {
  // name                                input                    room   result consumed output
  {"empty",                              "",                      kAmple, kOk,   0, ""},
  {"empty with no room",                 "",                      0,      kOk,   0, ""},
  {"lone byte",                          "00",                    kAmple, kMore, 0, ""},
  {"ascii",                              "0041",                  kAmple, kOk,   2, "41"},
  {"nul is a character",                 "0000",                  kAmple, kOk,   2, "00"},
  {"exact room for 1+2 bytes",           "0041 00E9",             3,      kOk,   4, "41 C3A9"},
  {"pair",                               "D83D DE00",             kAmple, kOk,   4, "F09F9880"},
  {"pair read in the wrong order",       "3DD8 00DE",             kAmple, kOk,   4, "E3B798 C39E"},
  {"last of each length",                "007F 07FF FFFF DBFF DFFF", kAmple, kOk, 10, "7F DFBF EFBFBF F48FBFBF"},
  {"first of each length",               "0080 0800 D800 DC00",   kAmple, kOk,   8, "C280 E0A080 F0908080"},
  {"around the surrogates",              "D7FF E000",             kAmple, kOk,   4, "ED9FBF EE8080"},
  {"marks are characters",               "FEFF FFFE",             kAmple, kOk,   4, "EFBBBF EFBFBE"},
  {"no room for a unit",                 "0041",                  0,      kMore, 0, ""},
  {"1 byte short for 2",                 "00E9",                  1,      kMore, 0, ""},
  {"exact room for 2",                   "00E9",                  2,      kOk,   2, "C3A9"},
  {"1 byte short for 3",                 "20AC",                  2,      kMore, 0, ""},
  {"exact room for 3",                   "20AC",                  3,      kOk,   2, "E282AC"},
  {"1 byte short for a pair",            "D83D DE00",             3,      kMore, 0, ""},
  {"exact room for a pair",              "D83D DE00",             4,      kOk,   4, "F09F9880"},
  {"stops at the first that fails",      "0041 20AC 0042",        3,      kMore, 2, "41"},
  {"high surrogate last",                "0041 D83D",             kAmple, kMore, 2, "41"},
  {"high surrogate and one byte",        "D83D 00",               kAmple, kMore, 0, ""},
  {"high surrogate last, no room",       "D83D",                  0,      kMore, 0, ""},
  {"unit and one byte",                  "0041 00",               kAmple, kMore, 2, "41"},
  {"high then ordinary unit",            "D83D 0041",             kAmple, kBad,  0, ""},
  {"high then high",                     "D83D D83D DE00",        kAmple, kBad,  0, ""},
  {"lone low",                           "DC00",                  kAmple, kBad,  0, ""},
  {"lone low without room",              "DC00",                  0,      kBad,  0, ""},
  {"unpaired high without room",         "D800 0041",             0,      kBad,  0, ""},
  {"low after a character",              "0041 DFFF",             kAmple, kBad,  2, "41"},
  {"reversed pair",                      "DE00 D83D",             kAmple, kBad,  0, ""},
};

// The rows fix the order in which a character is judged: complete, then well-formed, then room. E2
// promises three bytes, so "E2 41" is merely incomplete, while "E2 41 82" has its three bytes and
// fails on the second. F5 and F7 likewise count as four-byte leads and fail only once four bytes
// are there; F8 and FF fail at once. In "one of each length" the input takes 1+2+3+4 = 10 bytes
// and the output 2+2+2+4 = 10. Only the output column is UTF-16, so only it may be swapped.
constexpr Case kUtf8ToUtf16[] = {
  {"empty",                              "",                      kAmple, kOk,   0, ""},
  {"one of each length",                 "41 C3A9 E282AC F09F9880", kAmple, kOk, 10, "0041 00E9 20AC D83D DE00"},
  {"nul is a character",                 "00",                    kAmple, kOk,   1, "0000"},
  {"first of each length",               "C280 E0A080 F0908080",  kAmple, kOk,   9, "0080 0800 D800 DC00"},
  {"last of each length",                "7F DFBF EFBFBF F48FBFBF", kAmple, kOk, 10, "007F 07FF FFFF DBFF DFFF"},
  {"around the surrogates",              "ED9FBF EE8080",         kAmple, kOk,   6, "D7FF E000"},
  {"mark is a character",                "EFBBBF",                kAmple, kOk,   3, "FEFF"},
  {"noncharacters pass",                 "EFBFBE EFBFBF EFB790",  kAmple, kOk,   9, "FFFE FFFF FDD0"},
  // Completeness first: a lead promises its length, whatever follows.
  {"2-byte lead alone",                  "C3",                    kAmple, kMore, 0, ""},
  {"C0 alone",                           "C0",                    kAmple, kMore, 0, ""},
  {"C1 alone",                           "C1",                    kAmple, kMore, 0, ""},
  {"ED alone",                           "ED",                    kAmple, kMore, 0, ""},
  {"F5 alone",                           "F5",                    kAmple, kMore, 0, ""},
  {"F7 alone",                           "F7",                    kAmple, kMore, 0, ""},
  {"3-byte lead and a bad byte",         "E2 41",                 kAmple, kMore, 0, ""},
  {"overlong prefix at the end",         "E0 80",                 kAmple, kMore, 0, ""},
  {"surrogate prefix at the end",        "ED A0",                 kAmple, kMore, 0, ""},
  {"too-large prefix at the end",        "F4 90",                 kAmple, kMore, 0, ""},
  {"F5 prefix at the end",               "F5 80 80",              kAmple, kMore, 0, ""},
  {"3 of 4 bytes",                       "F0 9F 98",              kAmple, kMore, 0, ""},
  {"truncated after a character",        "41 E2 82",              kAmple, kMore, 1, "0041"},
  // Then well-formedness.
  {"missing continuation",               "C3 41",                 kAmple, kBad,  0, ""},
  {"missing 2nd of 3",                   "E2 41 82",              kAmple, kBad,  0, ""},
  {"missing 3rd of 3",                   "E2 82 41",              kAmple, kBad,  0, ""},
  {"missing 2nd of 4",                   "F0 41 98 80",           kAmple, kBad,  0, ""},
  {"missing 3rd of 4",                   "F0 9F 41 80",           kAmple, kBad,  0, ""},
  {"missing 4th of 4",                   "F0 9F 98 41",           kAmple, kBad,  0, ""},
  {"overlong C0",                        "C0 80",                 kAmple, kBad,  0, ""},
  {"overlong C1",                        "C1 BF",                 kAmple, kBad,  0, ""},
  {"overlong 3",                         "E0 9F BF",              kAmple, kBad,  0, ""},
  {"overlong 4",                         "F0 8F BF BF",           kAmple, kBad,  0, ""},
  {"first surrogate",                    "ED A0 80",              kAmple, kBad,  0, ""},
  {"last surrogate",                     "ED BF BF",              kAmple, kBad,  0, ""},
  {"above U+10FFFF",                     "F4 90 80 80",           kAmple, kBad,  0, ""},
  {"F5 lead",                            "F5 80 80 80",           kAmple, kBad,  0, ""},
  {"F7 lead",                            "F7 BF BF BF",           kAmple, kBad,  0, ""},
  {"stray continuation 80",              "80",                    kAmple, kBad,  0, ""},
  {"stray continuation BF",              "BF",                    kAmple, kBad,  0, ""},
  {"F8 is no lead",                      "F8 88 80 80 80",        kAmple, kBad,  0, ""},
  {"FF is no lead",                      "FF",                    kAmple, kBad,  0, ""},
  {"error after a character",            "41 80",                 kAmple, kBad,  1, "0041"},
  {"ill-formed with no room",            "C3 41",                 0,      kBad,  0, ""},
  {"stray byte with no room",            "80",                    0,      kBad,  0, ""},
  // Then room.
  {"no room for 1 byte",                 "41",                    1,      kMore, 0, ""},
  {"room for the first of two",          "41 42",                 3,      kMore, 1, "0041"},
  {"1 byte short for 2 bytes",           "C3A9",                  1,      kMore, 0, ""},
  {"exact room for 2 bytes",             "C3A9",                  2,      kOk,   2, "00E9"},
  {"1 byte short for 3 bytes",           "E282AC",                1,      kMore, 0, ""},
  {"exact room for 3 bytes",             "E282AC",                2,      kOk,   3, "20AC"},
  {"3 bytes short for a pair",           "F09F9880",              3,      kMore, 0, ""},
  {"exact room for a pair",              "F09F9880",              4,      kOk,   4, "D83D DE00"},
  {"incomplete with no room",            "41 C3",                 0,      kMore, 0, ""},
};

// Output here is already little-endian, so the rows must run without a swap: the mark reads FFFE
// and the letter 41 becomes 4100. The mark is written only together with the first converted
// character, which therefore needs 2+2 = 4 bytes, or 2+4 = 6 for a pair. With 3 bytes of room
// nothing is written, not even the mark. Later characters in the same call need only their own
// size, so "41 42" fits in 6. A U+FEFF in the text is converted as well, which gives FFFE twice.
constexpr Case kUtf8ToUtf16WithMark[] = {
  {"empty writes no mark",               "",                      kAmple, kOk,   0, ""},
  {"1 byte short for mark and unit",     "41",                    3,      kMore, 0, ""},
  {"exact room for mark and unit",       "41",                    4,      kOk,   1, "FFFE 4100"},
  {"exact room for mark and pair",       "F09F9880",              6,      kOk,   4, "FFFE 3DD8 00DE"},
  {"1 byte short for mark and pair",     "F09F9880",              5,      kMore, 0, ""},
  {"mark only once",                     "41 42",                 6,      kOk,   2, "FFFE 4100 4200"},
  {"second character lacks room",        "41 42",                 5,      kMore, 1, "FFFE 4100"},
  {"room for the first only",            "41 42",                 4,      kMore, 1, "FFFE 4100"},
  {"U+FEFF in the text is a character",  "EFBBBF 41",             kAmple, kOk,   4, "FFFE FFFE 4100"},
  {"ill-formed first writes nothing",    "80",                    kAmple, kBad,  0, ""},
  {"incomplete first writes nothing",    "C3",                    kAmple, kMore, 0, ""},
  {"ill-formed before room",             "C3 41",                 0,      kBad,  0, ""},
  {"error after the first",              "41 FF",                 kAmple, kBad,  1, "FFFE 4100"},
};

// Inputs are given as the exact bytes to read and must not be swapped, since the leading mark
// itself is under test. Consumed includes the mark: "FEFF 0041" takes 4 bytes. Without a mark 00
// 41 is read little-endian as U+4100, hence E48480. An ill-formed character right behind the mark
// leaves 2 consumed, but a shortage there leaves 0, so that a repeated call sees the mark again.
// Once a character is converted the mark stays consumed: "FEFF 0041 0042" with room 1 stops at 4.
constexpr Case kUtf16WithMarkToUtf8[] = {
  {"empty",                              "",                      kAmple, kOk,   0, ""},
  {"lone byte",                          "FE",                    kAmple, kMore, 0, ""},
  {"big-endian mark",                    "FEFF 0041",             kAmple, kOk,   4, "41"},
  {"little-endian mark",                 "FFFE 4100",             kAmple, kOk,   4, "41"},
  {"no mark reads little-endian",        "4100",                  kAmple, kOk,   2, "41"},
  {"no mark, big-endian bytes",          "0041",                  kAmple, kOk,   2, "E48480"},
  {"mark alone is consumed",             "FEFF",                  kAmple, kOk,   2, ""},
  {"mark alone with no room",            "FFFE",                  0,      kOk,   2, ""},
  {"only the first mark is dropped",     "FFFE FFFE 4100",        kAmple, kOk,   6, "EFBBBF 41"},
  {"big-endian pair",                    "FEFF D83D DC00",        kAmple, kOk,   6, "F09F9080"},
  {"big-endian 2 bytes",                 "FEFF 00E9",             kAmple, kOk,   4, "C3A9"},
  {"little-endian mark, big-endian text","FFFE 0041",             kAmple, kOk,   4, "E48480"},
  {"ill-formed behind the mark",         "FEFF DC00",             kAmple, kBad,  2, ""},
  {"ill-formed later",                   "FEFF 0041 DC00",        kAmple, kBad,  4, "41"},
  // The mark is consumed only with what follows it.
  {"mark then half a unit",              "FFFE 41",               kAmple, kMore, 0, ""},
  {"mark then no room",                  "FEFF 0041",             0,      kMore, 0, ""},
  {"mark then high surrogate last",      "FEFF D83D",             kAmple, kMore, 0, ""},
  {"mark then pair without room",        "FEFF D83D DE00",        3,      kMore, 0, ""},
  {"mark committed with a character",    "FEFF 0041 0042",        1,      kMore, 4, "41"},
  {"mark committed, then incomplete",    "FEFF 0041 D83D DC",     kAmple, kMore, 4, "41"},
};
// clang-format on
}  // namespace

// The length comes from the array, so a new row is picked up without a count to update. The extern
// declarations in cases.h give these const objects external linkage; without them each would be
// local to this file. The spans point into constexpr arrays and are constant-initialized, so they
// can be used even while other files' globals are being set up.
const std::span<const Case> kUtf16ToUtf8Cases(kUtf16ToUtf8);
// For little-endian output swap the output, never the input: the input is UTF-8 and has no units
// to swap.
const std::span<const Case> kUtf8ToUtf16Cases(kUtf8ToUtf16);
// This table and the next fix their byte order in the rows themselves, so Swap::None is the
// setting that fits them.
const std::span<const Case> kUtf8ToUtf16WithMarkCases(kUtf8ToUtf16WithMark);
const std::span<const Case> kUtf16WithMarkToUtf8Cases(kUtf16WithMarkToUtf8);

// Expects the row's room and consumed values to hold in both byte orders. That works because
// swapping the bytes of a unit changes neither how many bytes a character takes nor where it
// starts.
void CheckCase(Function fn, const Case& c, Swap swap) {
  // Adds the row's name to each failure below, since one test runs through many rows.
  SCOPED_TRACE(c.name);
  Bytes input = Hex(c.input);
  Bytes output = Hex(c.output);
  // The swap comes before the room is computed and the call is made, so a failure message shows
  // the bytes the function really received, not those in the table.
  if (swap == Swap::Input) input = SwapUnits(input);
  if (swap == Swap::Output) output = SwapUnits(output);
  // kAmple is SIZE_MAX and serves only as a marker; it must be replaced by a real size before it
  // reaches Convert. Any other value, 0 included, is used as it stands.
  const size_t room = c.room == kAmple ? AmpleRoom(input) : c.room;
  const Outcome expected{c.result, c.consumed, output};
  // One placement alone would catch a stray access on one side only. A row has to give the same
  // outcome in both.
  for (Placement placement : {Placement::EndsAtGuard, Placement::StartsAtGuard}) {
    // Result, consumed count and written bytes are compared as one value, so a right result with a
    // wrong cursor still fails. EXPECT rather than ASSERT lets the second placement run after a
    // failure in the first.
    EXPECT_EQ(Convert(fn, input, room, placement), expected)
        << "input [" << ToHex(input) << "], room " << room;
  }
}

}  // namespace pelkam::test
