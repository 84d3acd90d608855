// SPDX-License-Identifier: MIT
// Round trips through all three plug-ins, with no model involved: the data
// read as UTF-8 goes to each form of UTF-16 and back, and read as UTF-16 goes
// to UTF-8 and back. Each way back must give exactly the prefix that the way
// there consumed, and the three plug-ins must agree with one another.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "pelkam/charset.h"

namespace {

using namespace pelkam::fuzz;

constexpr uint8_t kLittleEndianMark[] = {0xFF, 0xFE};
constexpr uint8_t kBigEndianMark[] = {0xFE, 0xFF};

struct Leg {
  int32_t result;
  size_t consumed;
  Bytes output;

  bool operator==(const Leg&) const = default;
};

Leg Convert(Function fn, Input input, Layout layout) {
  const Trace trace = CallOnce(fn, input, AmpleRoom(input.size()), layout);
  return {trace[0].result, trace[0].consumed, trace[0].written};
}

Bytes SwapUnits(Input bytes) {
  Bytes swapped(bytes.begin(), bytes.end());
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  return swapped;
}

bool StartsWith(Input bytes, Input prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

void Expect(bool holds, const std::string& what, Input input) {
  if (!holds) Fail(what, input);
}

// The way back must take all of the way there's output and give `expected`.
void ExpectBack(const std::string& name, Input input, Function back, const Leg& there,
                Input expected, Layout layout) {
  const Leg leg = Convert(back, there.output, layout);
  Expect(leg.result == Pelkam_Charset_Complete && leg.consumed == there.output.size(),
         name + ": the way back stopped early", input);
  Expect(std::equal(leg.output.begin(), leg.output.end(), expected.begin(), expected.end()),
         name + ": the way back differs from what the way there consumed", input);
}

void FromUtf8AndBack(Input utf8, Layout layout) {
  const Leg be = Convert(&Pelkam_Charset_UTF_16BE_FromUTF8, utf8, layout);
  const Leg le = Convert(&Pelkam_Charset_UTF_16LE_FromUTF8, utf8, layout);
  const Leg bom = Convert(&Pelkam_Charset_UTF_16_FromUTF8, utf8, layout);
  const Input taken = utf8.first(be.consumed);

  // With ample room, only a character cut off by the end stops for more.
  Expect((be.result == Pelkam_Charset_Complete) == (be.consumed == utf8.size()),
         "UTF-16BE FromUTF8: consumed everything without completing, or the reverse", utf8);
  Expect(le.result == be.result && le.consumed == be.consumed && le.output == SwapUnits(be.output),
         "UTF-16LE FromUTF8 is not UTF-16BE FromUTF8 with its units swapped", utf8);
  Bytes marked;
  if (be.consumed > 0) marked.assign(std::begin(kLittleEndianMark), std::end(kLittleEndianMark));
  marked.insert(marked.end(), le.output.begin(), le.output.end());
  Expect(bom.result == be.result && bom.consumed == be.consumed && bom.output == marked,
         "UTF-16 FromUTF8 is not FF FE and UTF-16LE FromUTF8", utf8);

  ExpectBack("UTF-16BE", utf8, &Pelkam_Charset_UTF_16BE_ToUTF8, be, taken, layout);
  ExpectBack("UTF-16LE", utf8, &Pelkam_Charset_UTF_16LE_ToUTF8, le, taken, layout);
  ExpectBack("UTF-16", utf8, &Pelkam_Charset_UTF_16_ToUTF8, bom, taken, layout);
}

// What the mark plug-in must make of `utf16`, from the fixed-order ones.
Leg MarkedToUtf8(Input utf16, Layout layout) {
  Function order = &Pelkam_Charset_UTF_16LE_ToUTF8;
  if (StartsWith(utf16, kBigEndianMark)) {
    order = &Pelkam_Charset_UTF_16BE_ToUTF8;
  } else if (!StartsWith(utf16, kLittleEndianMark)) {
    return Convert(order, utf16, layout);
  }
  Leg behind = Convert(order, utf16.subspan(2), layout);
  if (behind.result == Pelkam_Charset_NeedMore && behind.consumed == 0) {
    return {Pelkam_Charset_NeedMore, 0, {}};
  }
  behind.consumed += 2;
  return behind;
}

void ToUtf8AndBack(Input utf16, Layout layout) {
  const Leg be = Convert(&Pelkam_Charset_UTF_16BE_ToUTF8, utf16, layout);
  const Bytes swapped = SwapUnits(utf16);
  const Leg le = Convert(&Pelkam_Charset_UTF_16LE_ToUTF8, swapped, layout);
  Expect(le == be, "UTF-16LE ToUTF8 of the swapped units is not UTF-16BE ToUTF8", utf16);
  Expect(Convert(&Pelkam_Charset_UTF_16_ToUTF8, utf16, layout) == MarkedToUtf8(utf16, layout),
         "UTF-16 ToUTF8 does not follow the mark as the fixed-order plug-ins read it", utf16);

  ExpectBack("UTF-16BE", utf16, &Pelkam_Charset_UTF_16BE_FromUTF8, be, utf16.first(be.consumed),
             layout);
  ExpectBack("UTF-16LE", utf16, &Pelkam_Charset_UTF_16LE_FromUTF8, le,
             Input(swapped).first(le.consumed), layout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input input(data, size);
  const Layout layout{size % 16, (size / 16) % 16};
  SetContext("round trip, input at +" + std::to_string(layout.inputOffset) + ", output at +" +
             std::to_string(layout.outputOffset));
  FromUtf8AndBack(input, layout);
  ToUtf8AndBack(input, layout);
  return 0;
}
