// SPDX-License-Identifier: MIT
// Byte order of 16-bit UTF-16 units in memory, and unaligned unit access.
#ifndef PELKAM_CORE_BYTE_ORDER_H
#define PELKAM_CORE_BYTE_ORDER_H

#include <stdint.h>

namespace pelkam::charset {

enum class ByteOrder {
  BigEndian,     // high byte of each unit first
  LittleEndian,  // low byte of each unit first
};

inline constexpr unsigned kUnitBytes = 2;
inline constexpr unsigned kPairBytes = 2 * kUnitBytes;  // a surrogate pair

// Byte by byte, so no alignment is assumed; compilers fuse this into one
// (byte-swapping) halfword load or store.
template <ByteOrder kOrder>
inline uint32_t LoadUnit(const uint8_t* p) {
  return kOrder == ByteOrder::BigEndian ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
}

template <ByteOrder kOrder>
inline void StoreUnit(uint8_t* p, uint32_t unit) {
  const auto high = static_cast<uint8_t>(unit >> 8);
  const auto low = static_cast<uint8_t>(unit);
  p[kOrder == ByteOrder::BigEndian ? 0 : 1] = high;
  p[kOrder == ByteOrder::BigEndian ? 1 : 0] = low;
}

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_BYTE_ORDER_H
