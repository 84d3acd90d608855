// SPDX-License-Identifier: MIT
#include "checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "cases.h"
#include "texts.h"

namespace pelkam::test {

namespace {
// Runs conversion functions through the shared tables, in pieces, over every scalar value and with
// unreadable arguments. Expected UTF-16 is built big-endian and brought into the tested order here
// or by CheckCase's swap. The functions come in as plain pointers, so the same checks serve any
// implementation of the contract.
Bytes InOrder(Bytes utf16be, Order order) {
  return order == Order::BigEndian ? utf16be : SwapUnits(utf16be);
}
}  // namespace

void CheckUtf16ToUtf8Table(Function toUtf8, Order order) {
  for (const Case& c : kUtf16ToUtf8Cases) {
    CheckCase(toUtf8, c, order == Order::BigEndian ? Swap::None : Swap::Input);
  }
}

void CheckUtf8ToUtf16Table(Function fromUtf8, Order order) {
  for (const Case& c : kUtf8ToUtf16Cases) {
    CheckCase(fromUtf8, c, order == Order::BigEndian ? Swap::None : Swap::Output);
  }
}

void CheckPiecesMatchOneCall(Function fn, const Bytes& text) {
  // The single call is the reference, so the text must convert completely; otherwise the ASSERT
  // ends the check before any comparison.
  const Outcome whole = Convert(fn, text, AmpleRoom(text));
  ASSERT_EQ(whole.result, Pelkam_Charset_Complete);
  // Starts at 4 because the longest character takes four bytes in UTF-8 and in UTF-16; with less
  // room it could never be passed. The last round leaves one byte spare.
  for (size_t room = 4; room <= whole.written.size() + 1; ++room) {
    EXPECT_EQ(ConvertInPieces(fn, text, room), whole) << "output room " << room;
  }
  for (size_t split = 0; split <= text.size(); ++split) {
    EXPECT_EQ(ConvertWithInputSplit(fn, text, split), whole) << "input split at " << split;
  }
}

namespace {
// One call on stack buffers, for loops over a million characters: with room
// `room`, does `fn` turn all of `in` into exactly `out` (or, when `out` is
// null, stop with NeedMore having consumed and written nothing)?
bool ConvertsTo(Function fn, const Bytes& in, size_t room, const Bytes* out) {
  // The longest output is a mark and a pair, 2+4 = 6 bytes, so canary bytes remain behind it to
  // reveal an overrun.
  uint8_t buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), kCanary);
  const uint8_t* inputCursor = in.data();
  size_t inputCount = in.size();
  uint8_t* outputCursor = buffer;
  size_t outputCount = room;
  const int32_t result = fn(&inputCursor, &inputCount, &outputCursor, &outputCount);
  const auto written = static_cast<size_t>(outputCursor - buffer);
  const bool untouched =
      std::all_of(buffer + written, std::end(buffer), [](uint8_t b) { return b == kCanary; });
  if (out == nullptr) {
    return result == Pelkam_Charset_NeedMore && inputCount == in.size() &&
           inputCursor == in.data() && written == 0 && outputCount == room && untouched;
  }
  return result == Pelkam_Charset_Complete && inputCount == 0 &&
         inputCursor == in.data() + in.size() && written == out->size() &&
         outputCount == room - written && std::equal(out->begin(), out->end(), buffer) && untouched;
}
}  // namespace

void CheckEveryScalarValue(Function fromUtf8, Function toUtf8, Order order, bool withMark) {
  const Bytes mark = withMark ? Bytes{0xFF, 0xFE} : Bytes{};
  const std::vector<uint32_t> all = AllScalarValues();
  size_t mismatches = 0;
  for (uint32_t cp : all) {
    const Bytes utf8 = EncodeUtf8(cp);
    Bytes utf16 = mark;
    const Bytes unit = InOrder(EncodeUtf16BE(cp), order);
    utf16.insert(utf16.end(), unit.begin(), unit.end());

    // One byte less than needed must stop the call with nothing consumed or written. For U+0041
    // with a mark, that is 3 bytes of room instead of 4, and 0 instead of 1 on the way back.
    const bool ok = ConvertsTo(fromUtf8, utf8, utf16.size(), &utf16) &&
                    ConvertsTo(fromUtf8, utf8, utf16.size() - 1, nullptr) &&
                    ConvertsTo(toUtf8, utf16, utf8.size(), &utf8) &&
                    ConvertsTo(toUtf8, utf16, utf8.size() - 1, nullptr);
    // Names the first five failures only; the count goes on for the check after the loop.
    if (!ok && ++mismatches <= 5) ADD_FAILURE() << "U+" << std::hex << cp;
  }
  EXPECT_EQ(mismatches, 0u);

  const Bytes utf8 = Utf8Of(all);
  Bytes utf16 = mark;
  const Bytes units = InOrder(Utf16BEOf(all), order);
  utf16.insert(utf16.end(), units.begin(), units.end());
  // Comparing inside EXPECT_TRUE keeps a failure from printing several megabytes of text.
  EXPECT_TRUE(Convert(fromUtf8, utf8, utf16.size()) ==
              (Outcome{Pelkam_Charset_Complete, utf8.size(), utf16}));
  EXPECT_TRUE(Convert(toUtf8, utf16, utf8.size()) ==
              (Outcome{Pelkam_Charset_Complete, utf16.size(), utf8}));
}

void CheckReadsOnlyTheCount(Function fn, size_t count) {
  // Any read through these pointers faults. Pass only counts too small for a character: 0, or 1
  // for UTF-16 input.
  auto* nowhere = const_cast<void*>(GuardedBuffer::Inaccessible());
  size_t inputCount = count;
  const int32_t result = fn(static_cast<const uint8_t**>(nowhere), &inputCount,
                            static_cast<uint8_t**>(nowhere), static_cast<size_t*>(nowhere));
  EXPECT_EQ(result, count == 0 ? Pelkam_Charset_Complete : Pelkam_Charset_NeedMore);
  EXPECT_EQ(inputCount, count);
}

}  // namespace pelkam::test
