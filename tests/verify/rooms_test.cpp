// SPDX-License-Identifier: MIT
// Each kind of character alone and among others, at every output room from
// 0 to what it needs plus one: the plug-in against the model, inside guard
// pages on either side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exports.h"
#include "harness.h"
#include "lockstep.h"

namespace pelkam::verify {
namespace {

using test::Bytes;
using test::Hex;

// 1-, 2-, 3- and 4-byte UTF-8, and U+FEFF, whose UTF-16 form is the mark.
const std::vector<Bytes>& Utf8Characters() {
  static const std::vector<Bytes> kCharacters = {Hex("41"), Hex("C3 A9"), Hex("E2 82 AC"),
                                                 Hex("F0 9F 98 80"), Hex("EF BB BF")};
  return kCharacters;
}

// Big-endian: units of each UTF-8 length, a pair, and both marks.
const std::vector<Bytes>& Utf16BECharacters() {
  static const std::vector<Bytes> kCharacters = {Hex("00 41"),       Hex("00 E9"), Hex("20 AC"),
                                                 Hex("D8 3D DE 00"), Hex("FE FF"), Hex("FF FE")};
  return kCharacters;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Each character alone, twice, and before and after another one.
std::vector<Bytes> InContexts(const std::vector<Bytes>& characters, const Bytes& other) {
  std::vector<Bytes> texts;
  for (const Bytes& c : characters) {
    for (Bytes text : {c, Join({c, c}), Join({other, c}), Join({c, other})}) {
      texts.push_back(std::move(text));
    }
  }
  return texts;
}

std::vector<Bytes> TextsFor(const LoadedExport& e) {
  if (!e.model->toUtf8) return InContexts(Utf8Characters(), Hex("41"));
  const std::string charset = e.model->charset;
  std::vector<Bytes> be = InContexts(Utf16BECharacters(), Hex("00 41"));
  if (charset == "UTF-16BE") return be;
  std::vector<Bytes> texts;
  for (const Bytes& text : be) {
    const Bytes le = test::SwapUnits(text);
    texts.push_back(le);
    if (charset == "UTF-16") {
      texts.push_back(Join({Hex("FF FE"), le}));
      texts.push_back(Join({Hex("FE FF"), text}));
    }
  }
  return texts;
}

TEST(EveryRoom, EachKindOfCharacter) {
  size_t checked = 0;
  for (const LoadedExport& e : LoadedExports()) {
    for (const Bytes& text : TextsFor(e)) {
      const test::Outcome whole =
          test::ConvertUnguarded(e.model->model, text, test::AmpleRoom(text));
      for (size_t room = 0; room <= whole.written.size() + 1; ++room) {
        for (auto placement : {test::Placement::EndsAtGuard, test::Placement::StartsAtGuard}) {
          EXPECT_EQ(test::Convert(e.plugin, text, room, placement),
                    test::Convert(e.model->model, text, room, placement))
              << e.name << " of [" << test::ToHex(text) << "] with room " << room;
          ++checked;
        }
      }
    }
  }
  std::printf("(text, room, placement) cases checked: %zu\n", checked);
}

}  // namespace
}  // namespace pelkam::verify
