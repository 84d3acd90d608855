// SPDX-License-Identifier: MIT
// The operations of a vector layer that are compositions of its
// primitives, written once. A layer L derives from LayerBase<L, its three
// views> and defines the primitives; it defines one of these only where its
// instruction set does better (and must then bring in the others of the
// same name with a using-declaration, as a name it declares hides the
// base's). docs/simd-layer.md lists what a layer must write.
#ifndef PELKAM_CORE_SIMD_BASE_H
#define PELKAM_CORE_SIMD_BASE_H

#include <stdint.h>

namespace pelkam::charset::simd {

template <class L, class BytesView, class UnitsView, class WordsView>
struct LayerBase {
#define PELKAM_SIMD_INLINE [[gnu::always_inline]] static inline

  // Four registers loaded and tested together.
  struct Quad {
    BytesView val[4];
  };
  PELKAM_SIMD_INLINE Quad Load64(const uint8_t* p) {
    return {{L::Load(p), L::Load(p + 16), L::Load(p + 32), L::Load(p + 48)}};
  }
  // The same as four single loads, which a layer keeps apart where its
  // pair loads issue slower on in-order cores.
  PELKAM_SIMD_INLINE auto Load64Apart(const uint8_t* p) { return L::Load64(p); }
  PELKAM_SIMD_INLINE void Store32(uint8_t* p, BytesView a, BytesView b) {
    L::Store(p, a);
    L::Store(p + 16, b);
  }

  // Select takes `a` where a bit of `mask` is set, else `b`; Blend the same
  // for a mask of whole lanes, as compares give, which a layer may test by
  // one bit of each lane.
  template <class View>
  PELKAM_SIMD_INLINE View Select(View mask, View a, View b) {
    return L::Or(L::And(mask, a), L::AndNot(b, mask));
  }
  template <class View>
  PELKAM_SIMD_INLINE View Blend(View mask, View a, View b) {
    return L::Select(mask, a, b);
  }

  // a | b << n for lanes of a below 1 << n.
  template <int n>
  PELKAM_SIMD_INLINE UnitsView OrShifted16(UnitsView a, UnitsView b) {
    return L::template Insert16<n>(a, b);
  }

  PELKAM_SIMD_INLINE UnitsView Below16(UnitsView v, uint16_t limit) {
    return L::AtMost16(v, static_cast<uint16_t>(limit - 1));
  }

  // Whether v has any of `bits` set.
  template <class View>
  PELKAM_SIMD_INLINE bool AnyOf(View v, View bits) {
    return L::Any(L::And(v, bits));
  }
  // Whether no byte has its top bit set.
  PELKAM_SIMD_INLINE bool NoTopBit8(BytesView v) { return L::AllBelow8(v, 0x80); }
  // Whether the largest byte is from `low` up and below `high`.
  PELKAM_SIMD_INLINE bool MaxIn8(BytesView v, unsigned low, unsigned high) {
    return !L::AllBelow8(v, low) && L::AllBelow8(v, high);
  }
  // Bit i for byte i of a compare result a, bit 16 + i for byte i of b.
  PELKAM_SIMD_INLINE uint32_t Bits8(BytesView a, BytesView b) {
    return L::Bits8(a) | L::Bits8(b) << 16;
  }
  // Whether any of bytes 0..last of a compare result is set.
  PELKAM_SIMD_INLINE bool AnyUpTo(BytesView mask, unsigned last) {
    return (L::Bits8(mask) & ((2u << last) - 1)) != 0;
  }
  // Bits 0..7 from a and 8..15 from b, as LaneBits16 gives them.
  PELKAM_SIMD_INLINE unsigned LaneBits16(UnitsView a, UnitsView b) {
    return L::LaneBits16(a) | L::LaneBits16(b) << 8;
  }

  // The high bytes of a's units, then b's; the low bytes of a >> n and
  // b >> n, every shifted unit below 0x100.
  PELKAM_SIMD_INLINE BytesView NarrowHigh16(UnitsView a, UnitsView b) {
    return L::template NarrowShiftRight16<8>(a, b);
  }
  template <int n>
  PELKAM_SIMD_INLINE BytesView NarrowShiftRight16(UnitsView a, UnitsView b) {
    return L::Narrow16(L::template ShiftRight16<n>(a), L::template ShiftRight16<n>(b));
  }

  // All 16 bytes of a and b, interleaved (a0 b0 a1 b1 ...), as 32 bytes at
  // p; each byte of v as the low byte (with kHigh the high byte) of a unit
  // whose other byte is zero.
  PELKAM_SIMD_INLINE void StoreInterleaved(uint8_t* p, BytesView a, BytesView b) {
    L::Store(p, L::InterleaveLow8(a, b));
    L::Store(p + 16, L::InterleaveHigh8(a, b));
  }
  template <bool kHigh>
  PELKAM_SIMD_INLINE void StoreWidened(uint8_t* p, BytesView v) {
    if constexpr (kHigh) {
      L::StoreInterleaved(p, L::Zero(), v);
    } else {
      L::StoreInterleaved(p, v, L::Zero());
    }
  }

#undef PELKAM_SIMD_INLINE
};

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_BASE_H
