// Constant tables of the UTF-8 -> UTF-16 vector paths, shared by the NEON and
// SSE versions.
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

// Bytes the vector loop reads per block, and the most UTF-16 bytes a block
// can need: its loads and stores stay inside these counts.
inline constexpr size_t kUtf8BlockBytes = 16;
inline constexpr size_t kUtf16BlockRoom = 32;
// Blocks never write more than two bytes per byte read, so one budget,
// min(input - 16, (room - 32) / 2) counted down by the bytes read, keeps
// both loads and stores in bounds with a single compare per block.
inline ptrdiff_t Utf8BlockBudget(size_t left, size_t room) {
  if (left < kUtf8BlockBytes || room < kUtf16BlockRoom) return -1;
  const size_t byInput = left - kUtf8BlockBytes;
  const size_t byRoom = (room - kUtf16BlockRoom) / 2;
  const size_t budget = byInput < byRoom ? byInput : byRoom;
  // No buffer comes near PTRDIFF_MAX bytes; the clamp only keeps the
  // conversion defined.
  return budget > static_cast<size_t>(PTRDIFF_MAX) ? PTRDIFF_MAX : static_cast<ptrdiff_t>(budget);
}

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_UTF8_TO_UTF16_TABLES_H
