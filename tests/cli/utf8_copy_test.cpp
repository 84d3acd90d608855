// SPDX-License-Identifier: MIT
// UTF-8 to UTF-8, checked by a plug-in's vector code and copied in whole
// stretches (or only checked), against the contract read character by character: the model
// finds how far the text is well-formed and why it stops, and the room
// then cuts that at the last character boundary that fits. Texts cross the
// pieces the check is called on, with the fault on either side of their
// edges, at every room around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "model.h"
#include "plugin_loader.h"
#include "route.h"

namespace pelkam::test {
namespace {

using convert::Utf8Copy;

struct Outcome {
  int32_t result;
  size_t consumed;
  Bytes written;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "result " << o.result << ", consumed " << o.consumed << ", wrote " << o.written.size();
}

constexpr uint8_t kGuard = 0xA5;

// What the contract asks for `text` and `room`.
Outcome Expected(const Bytes& text, size_t room);

Outcome CopyInto(Utf8Copy& copy, const Bytes& text, size_t room) {
  Bytes output(room + 16, kGuard);
  const uint8_t* src = text.data();
  size_t left = text.size();
  uint8_t* dst = output.data();
  size_t roomLeft = room;
  const int32_t result = copy(&src, &left, &dst, &roomLeft);
  const auto consumed = static_cast<size_t>(src - text.data());
  const auto written = static_cast<size_t>(dst - output.data());
  EXPECT_EQ(left, text.size() - consumed);
  EXPECT_EQ(roomLeft, room - written);
  EXPECT_TRUE(std::all_of(output.begin() + static_cast<std::ptrdiff_t>(room), output.end(),
                          [](uint8_t b) { return b == kGuard; }))
      << "written beyond the room";
  output.resize(written);
  // Without an output, as the stream passes well-formed input on: room for all.
  src = text.data();
  left = text.size();
  const int32_t checked = copy.Check(&src, &left);
  const Outcome whole = Expected(text, text.size());
  EXPECT_EQ(checked, whole.result);
  EXPECT_EQ(static_cast<size_t>(src - text.data()), whole.consumed);
  EXPECT_EQ(left, text.size() - whole.consumed);
  return {result, consumed, output};
}

Outcome Expected(const Bytes& text, size_t room) {
  // How far the text is well-formed, and the verdict there, with room for all.
  Bytes utf16(2 * text.size() + 4);
  const uint8_t* src = text.data();
  size_t left = text.size();
  uint8_t* dst = utf16.data();
  size_t roomLeft = utf16.size();
  const int32_t verdict = model::Utf8ToUtf16LE(&src, &left, &dst, &roomLeft);
  const auto wellFormed = static_cast<size_t>(src - text.data());
  if (room >= wellFormed)
    return {verdict, wellFormed, Bytes(text.begin(), text.begin() + wellFormed)};
  size_t boundary = room;
  while ((text[boundary] & 0xC0) == 0x80) --boundary;
  return {Pelkam_Charset_NeedMore, boundary, Bytes(text.begin(), text.begin() + boundary)};
}

// Well-formed characters of every length, and the faults that stop a check.
const std::vector<Bytes>& Characters() {
  static const std::vector<Bytes> characters = {Hex("41"), Hex("C3 A9"), Hex("E2 82 AC"),
                                                Hex("F0 9F 98 80"), Hex("EF BB BF")};
  return characters;
}
const std::vector<Bytes>& Faults() {
  static const std::vector<Bytes> faults = {Hex("FF"),       Hex("80"),          Hex("C0 80"),
                                            Hex("ED A0 80"), Hex("E2 41"),       Hex("F4 90"),
                                            Hex("E0 80 80"), Hex("F0 9F 98 41"), Hex("C3")};
  return faults;
}

class Utf8CopyContract : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_.emplace(host::CharsetPlugin::Open(
        std::filesystem::path(PELKAM_PLUGIN_DIR) / "charset_utf_16le.so", "UTF-16LE"));
  }
  Utf8Copy Copy() const { return Utf8Copy(plugin_->fromUtf8()); }

 private:
  std::optional<host::CharsetPlugin> plugin_;
};

// Short texts: every mix of two characters and a fault (or none, or a cut
// character at the end), at every room.
TEST_F(Utf8CopyContract, ShortTextsAtEveryRoom) {
  Utf8Copy copy = Copy();
  std::vector<Bytes> tails = Faults();
  tails.push_back({});
  for (const Bytes& a : Characters()) {
    for (const Bytes& b : Characters()) {
      for (const Bytes& tail : tails) {
        for (const Bytes& after : {Bytes{}, Hex("41")}) {
          Bytes text = a;
          text.insert(text.end(), b.begin(), b.end());
          text.insert(text.end(), tail.begin(), tail.end());
          text.insert(text.end(), after.begin(), after.end());
          for (size_t room = 0; room <= text.size() + 1; ++room) {
            SCOPED_TRACE(ToHex(text) + " in room " + std::to_string(room));
            EXPECT_EQ(CopyInto(copy, text, room), Expected(text, room));
          }
        }
      }
    }
  }
}

// Long texts of mixed characters with one fault (or a cut character at the
// end) on either side of a piece's edge, at rooms around the edges and the
// fault.
TEST_F(Utf8CopyContract, FaultsAroundThePiecesEdges) {
  Utf8Copy copy = Copy();
  std::mt19937 random(27);
  constexpr size_t kLength = 3 * Utf8Copy::kPiece + 100;
  for (int round = 0; round < 24; ++round) {
    Bytes text;
    while (text.size() < kLength) {
      const Bytes& c = Characters()[random() % Characters().size()];
      text.insert(text.end(), c.begin(), c.end());
    }
    // Where the fault goes: near an edge, or nowhere (the text's end cuts
    // its last character or not).
    const size_t edge = Utf8Copy::kPiece * (1 + round % 3);
    size_t at = edge - 4 + static_cast<size_t>(round) % 9;
    while ((text[at] & 0xC0) == 0x80) ++at;
    if (round % 4 != 3) {
      const Bytes& fault = Faults()[static_cast<size_t>(round) % Faults().size()];
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), fault.begin(), fault.end());
    } else {
      text.resize(text.size() - 1);
    }
    std::vector<size_t> rooms = {0, 1, text.size(), text.size() + 10};
    for (const size_t around : {Utf8Copy::kPiece, 2 * Utf8Copy::kPiece, at}) {
      for (size_t room = around - 5; room <= around + 5; ++room) rooms.push_back(room);
    }
    for (int i = 0; i < 8; ++i) rooms.push_back(random() % text.size());
    for (const size_t room : rooms) {
      SCOPED_TRACE("round " + std::to_string(round) + ", fault at " + std::to_string(at) +
                   ", room " + std::to_string(room));
      const Outcome got = CopyInto(copy, text, room);
      const Outcome expected = Expected(text, room);
      EXPECT_EQ(got.result, expected.result);
      EXPECT_EQ(got.consumed, expected.consumed);
      EXPECT_TRUE(got.written == expected.written) << "the bytes differ";
    }
  }
}

}  // namespace
}  // namespace pelkam::test
