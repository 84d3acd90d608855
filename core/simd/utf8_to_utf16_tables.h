// Constant tables of the UTF-8 -> UTF-16 vector blocks
// (simd/utf8_to_utf16_blocks.h).
#ifndef PELKAM_CORE_SIMD_UTF8_TO_UTF16_TABLES_H
#define PELKAM_CORE_SIMD_UTF8_TO_UTF16_TABLES_H

#include <stddef.h>
#include <stdint.h>

namespace pelkam::charset::simd {

// A block of UTF-8 is first decoded into one 16-bit unit per input byte, the
// unit being right only where a character ends. For each 8-bit mask of the
// lanes that hold character ends, the shuffle gathers those lanes to the
// front of a 16-byte vector (byte indices for a table lookup; 0x80 fills the
// rest with zero on either instruction set) and the byte count says how many
// bytes that makes. Byte arrays only, so the tables sit in read-only data
// and need no relocation; two arrays, so that each is indexed from its own
// base in one instruction.
struct alignas(16) Utf16GatherShuffles {
  uint8_t lanes[256][16];
};
struct Utf16GatherBytes {
  uint8_t count[256];
};

constexpr Utf16GatherShuffles MakeUtf16GatherShuffles() {
  Utf16GatherShuffles table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned kept = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((mask >> lane & 1) == 0) continue;
      table.lanes[mask][2 * kept] = static_cast<uint8_t>(2 * lane);
      table.lanes[mask][2 * kept + 1] = static_cast<uint8_t>(2 * lane + 1);
      ++kept;
    }
    for (unsigned byte = 2 * kept; byte < 16; ++byte) table.lanes[mask][byte] = 0x80;
  }
  return table;
}

constexpr Utf16GatherBytes MakeUtf16GatherBytes() {
  Utf16GatherBytes table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned kept = 0;
    for (unsigned lane = 0; lane < 8; ++lane) kept += mask >> lane & 1;
    table.count[mask] = static_cast<uint8_t>(2 * kept);
  }
  return table;
}

inline constexpr Utf16GatherShuffles kUtf16GatherShuffles = MakeUtf16GatherShuffles();
inline constexpr Utf16GatherBytes kUtf16GatherBytes = MakeUtf16GatherBytes();

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_UTF8_TO_UTF16_TABLES_H
