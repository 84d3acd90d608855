// SPDX-License-Identifier: MIT
// What fuzzing found, each pinned as the exact outcome of the loaded
// plug-ins, so the same fault cannot come back unnoticed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "plugin_loader.h"
#include "texts.h"

namespace pelkam::test {
namespace {

using host::CharsetPlugin;

const std::filesystem::path kPluginDir = PELKAM_PLUGIN_DIR;

// Found by the aarch64 replays of the UTF-16 to UTF-8 targets in working
// copies of the NEON path: 8-unit blocks that mix characters of different
// UTF-8 lengths came out with continuation bytes dropped. ASCII, two- and
// three-byte units together lost bytes (U+00D6 U+B974 as C3 EB A5 instead of
// C3 96 EB A5 B4); so did three-byte units with one two-byte unit among them
// (U+0808 as E0 A0), and two-byte units with one three-byte unit among them
// (U+8DB4 as E8 88). Each mix is placed at every lane of a block, with ASCII
// behind it for the vector loop, and converted with ample and with exact room.
TEST(Regressions, MixedLengthsInOneVectorBlock) {
  const CharsetPlugin be = CharsetPlugin::Open(kPluginDir / "charset_utf_16be.so", "UTF-16BE");
  const CharsetPlugin le = CharsetPlugin::Open(kPluginDir / "charset_utf_16le.so", "UTF-16LE");
  const CharsetPlugin bom = CharsetPlugin::Open(kPluginDir / "charset_utf_16.so", "UTF-16");
  const std::vector<std::vector<uint32_t>> mixes = {
      {'A', 0x00D6, 0xB974, 'B'},
      {0x0808, 0x0808, 0x0808, 0x024E, 0x0808, 0x0808, 0x0808, 0x0808},
      {0x03BD, 0x03BE, 0x03B2, 0x03B2, 0x8DB4, 0x03BD, 0x03C5, 0x03B3},
  };
  for (const std::vector<uint32_t>& mix : mixes) {
    for (size_t lane = 0; lane < 8; ++lane) {
      std::vector<uint32_t> cps(lane, 'x');
      cps.insert(cps.end(), mix.begin(), mix.end());
      cps.insert(cps.end(), 64, 'x');
      const Bytes utf8 = Utf8Of(cps);
      const Bytes utf16be = Utf16BEOf(cps);
      Bytes markedBe = Hex("FE FF");
      markedBe.insert(markedBe.end(), utf16be.begin(), utf16be.end());

      struct Call {
        const char* name;
        Function fn;
        Bytes input;
      };
      const Call calls[] = {
          {"UTF-16BE", be.toUtf8(), utf16be},
          {"UTF-16LE", le.toUtf8(), SwapUnits(utf16be)},
          {"UTF-16 without a mark", bom.toUtf8(), SwapUnits(utf16be)},
          {"UTF-16 behind FE FF", bom.toUtf8(), markedBe},
      };
      for (const Call& call : calls) {
        SCOPED_TRACE(std::string(call.name) + ", mix [" + ToHex(Utf8Of(mix)) + "] at lane " +
                     std::to_string(lane));
        const Outcome expected{Pelkam_Charset_Complete, call.input.size(), utf8};
        EXPECT_EQ(Convert(call.fn, call.input, AmpleRoom(call.input)), expected);
        EXPECT_EQ(Convert(call.fn, call.input, utf8.size()), expected);
      }
    }
  }
}

}  // namespace
}  // namespace pelkam::test
