// SPDX-License-Identifier: MIT
// Short calls (file names, window titles, protocol strings): inputs of up
// to kShortTextBytes bytes, converted with the cursors in registers and
// without entering the block kernels, whose set-up costs more than such a
// text. Here: the ASCII head, a word at a time, in registers below 8 bytes
// and with the vector layer's existing loads, interleaves and narrowings
// above, so the same code runs on every target that has a layer. Loads
// overlap inside the input count and stores inside the bytes the character
// rules write, so that no byte outside the counts is touched and none is
// written that the character loop would not write. The character loops of
// short calls are in the two direction headers.
#ifndef PELKAM_CORE_SHORT_TEXT_H
#define PELKAM_CORE_SHORT_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "byte_order.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the word steps read and write memory as little-endian words");

namespace pelkam::charset {

// Input bytes up to which a call is a short one (either direction).
inline constexpr size_t kShortTextBytes = 64;

namespace short_text {

// Past its ASCII head, what a short call leaves from here on goes to the
// blocks where they convert that much non-ASCII text faster than the
// character loop (bench/count_cycles.py short tells): UTF-16 not
// led by a pair, and UTF-8 led by 3-byte characters.
inline constexpr size_t kUtf8LoopBytes = 40;
inline constexpr size_t kUtf16LoopBytes = 24;

// What a short call's ASCII head leaves the rest to: nothing (the call is
// done), the character loop or the blocks.
enum class Step { kFinished, kCharacters, kBlocks };

#define PELKAM_SHORT_INLINE [[gnu::always_inline]] inline

// __builtin_memcpy of a constant size compiles to one unaligned access.
PELKAM_SHORT_INLINE uint64_t Load8(const uint8_t* p) {
  uint64_t w;
  __builtin_memcpy(&w, p, 8);
  return w;
}
PELKAM_SHORT_INLINE uint32_t Load4(const uint8_t* p) {
  uint32_t w;
  __builtin_memcpy(&w, p, 4);
  return w;
}
PELKAM_SHORT_INLINE void Store8(uint8_t* p, uint64_t w) { __builtin_memcpy(p, &w, 8); }
PELKAM_SHORT_INLINE void Store4(uint8_t* p, uint32_t w) { __builtin_memcpy(p, &w, 4); }
PELKAM_SHORT_INLINE void Store2(uint8_t* p, uint32_t w) {
  const auto h = static_cast<uint16_t>(w);
  __builtin_memcpy(p, &h, 2);
}

inline constexpr uint64_t kHighBits8 = 0x8080808080808080;

// Four ASCII bytes (the low 32 bits of x) as four units in byte order.
template <ByteOrder kOrder>
PELKAM_SHORT_INLINE uint64_t WidenAscii(uint64_t x) {
  x = (x | x << 16) & 0x0000FFFF0000FFFF;
  x = (x | x << 8) & 0x00FF00FF00FF00FF;
  return kOrder == ByteOrder::LittleEndian ? x : x << 8;
}

// Where an ASCII unit loaded as a little-endian word has its other bits.
template <ByteOrder kOrder>
inline constexpr uint64_t kNotAsciiUnits =
    kOrder == ByteOrder::LittleEndian ? 0xFF80FF80FF80FF80 : 0x80FF80FF80FF80FF;

// Four ASCII units (a word as loaded) as four bytes, in the low 32 bits.
template <ByteOrder kOrder>
PELKAM_SHORT_INLINE uint64_t NarrowAscii(uint64_t w) {
  if constexpr (kOrder == ByteOrder::BigEndian) w >>= 8;
  w = (w | w >> 8) & 0x0000FFFF0000FFFF;
  return w | w >> 16;
}

// Two ASCII units (32 bits as loaded) as two bytes, in the low 16 bits.
template <ByteOrder kOrder>
PELKAM_SHORT_INLINE uint32_t NarrowAscii2(uint32_t w) {
  if constexpr (kOrder == ByteOrder::BigEndian) w >>= 8;
  return w | w >> 8;
}

// UTF-8 -> UTF-16: converts the ASCII bytes at the start of [src, src + n),
// n >= 1 bytes, given room for 2n bytes at dst; returns how many it took,
// having written nothing behind them. Whole words (16 bytes by vector, 8 or
// 4 by register), the last ending at byte n and overlapping the one before;
// below 4 bytes one at a time. The sizes are tested from the middle, so
// that each takes two or three tests.
template <class V, ByteOrder kOrder>
PELKAM_SHORT_INLINE size_t WidenAsciiSpan(const uint8_t* src, uint8_t* dst, size_t n) {
  if (n > 16) {
    const auto block = [&](size_t at) {
      if (((Load8(src + at) | Load8(src + at + 8)) & kHighBits8) != 0) return false;
      if constexpr (kOrder == ByteOrder::LittleEndian) {
        V::StoreInterleaved(dst + 2 * at, V::Load(src + at), V::Zero());
      } else {
        V::StoreInterleaved(dst + 2 * at, V::Zero(), V::Load(src + at));
      }
      return true;
    };
    size_t i = 0;
    for (; i + 16 < n; i += 16) {
      if (!block(i)) return i;
    }
    return block(n - 16) ? n : i;
  }
  if (n >= 8) {
    const uint64_t a = Load8(src);
    const uint64_t b = Load8(src + n - 8);
    if (((a | b) & kHighBits8) != 0) return 0;
    // The first and the last 8 bytes side by side in one vector, each half
    // widened on its own.
    using Pair = uint64_t __attribute__((vector_size(16)));
    const auto v = __builtin_bit_cast(typename V::Bytes, (Pair{a, b}));
    if constexpr (kOrder == ByteOrder::LittleEndian) {
      V::Store(dst, V::InterleaveLow8(v, V::Zero()));
      V::Store(dst + 2 * n - 16, V::InterleaveHigh8(v, V::Zero()));
    } else {
      V::Store(dst, V::InterleaveLow8(V::Zero(), v));
      V::Store(dst + 2 * n - 16, V::InterleaveHigh8(V::Zero(), v));
    }
    return n;
  }
  if (n >= 4) {  // 4 to 7 bytes: two words of 4
    const uint32_t a = Load4(src);
    const uint32_t b = Load4(src + n - 4);
    if (((a | b) & 0x80808080) != 0) return 0;
    Store8(dst, WidenAscii<kOrder>(a));
    Store8(dst + 2 * n - 8, WidenAscii<kOrder>(b));
    return n;
  }
  size_t i = 0;
  do {
    const uint32_t byte = src[i];
    if (byte > 0x7F) break;
    Store2(dst + 2 * i, kOrder == ByteOrder::LittleEndian ? byte : byte << 8);
  } while (++i != n);
  return i;
}

// UTF-16 -> UTF-8: the same for the ASCII units at the start of
// [src, src + n), n even and >= 2, given room for n / 2 bytes.
template <class V, ByteOrder kOrder>
PELKAM_SHORT_INLINE size_t NarrowAsciiSpan(const uint8_t* src, uint8_t* dst, size_t n) {
  constexpr uint64_t kOther = kNotAsciiUnits<kOrder>;
  const auto narrow = [](const uint8_t* a, const uint8_t* b) {
    const auto x = V::AsUnits(V::Load(a));
    const auto y = V::AsUnits(V::Load(b));
    if constexpr (kOrder == ByteOrder::LittleEndian) {
      return V::Narrow16(x, y);
    } else {
      return V::NarrowHigh16(x, y);
    }
  };
  const auto ascii16 = [&](size_t at) {
    return ((Load8(src + at) | Load8(src + at + 8)) & kOther) == 0;
  };
  if (n >= 16) {
    if (n >= 32) {
      const auto block = [&](size_t at) {
        if (!ascii16(at) || !ascii16(at + 16)) return false;
        V::Store(dst + at / 2, narrow(src + at, src + at + 16));
        return true;
      };
      size_t i = 0;
      for (; i + 32 < n; i += 32) {
        if (!block(i)) return i;
      }
      return block(n - 32) ? n : i;
    }
    if (!ascii16(0) || !ascii16(n - 16)) return 0;
    const auto x = narrow(src, src + n - 16);
    V::StoreLow8(dst, x);
    V::StoreHigh8(dst + n / 2 - 8, x);
    return n;
  }
  if (n >= 8) {
    const uint64_t a = Load8(src);
    const uint64_t b = Load8(src + n - 8);
    if (((a | b) & kOther) != 0) return 0;
    Store4(dst, static_cast<uint32_t>(NarrowAscii<kOrder>(a)));
    Store4(dst + n / 2 - 4, static_cast<uint32_t>(NarrowAscii<kOrder>(b)));
    return n;
  }
  if (n >= 4) {
    const uint32_t a = Load4(src);
    const uint32_t b = Load4(src + n - 4);
    if (((a | b) & static_cast<uint32_t>(kOther)) != 0) return 0;
    Store2(dst, NarrowAscii2<kOrder>(a));
    Store2(dst + n / 2 - 2, NarrowAscii2<kOrder>(b));
    return n;
  }
  const uint32_t unit = kOrder == ByteOrder::LittleEndian ? uint32_t{src[0]} | src[1] << 8
                                                          : uint32_t{src[1]} | src[0] << 8;
  if (unit > 0x7F) return 0;
  dst[0] = static_cast<uint8_t>(unit);
  return n;
}

#undef PELKAM_SHORT_INLINE

}  // namespace short_text
}  // namespace pelkam::charset

#endif  // PELKAM_CORE_SHORT_TEXT_H
