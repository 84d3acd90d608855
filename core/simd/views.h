// SPDX-License-Identifier: MIT
// The three views of a register that every vector layer names (see
// simd/neon.h), spelled short for the block algorithms written over a
// layer V.
#ifndef PELKAM_CORE_SIMD_VIEWS_H
#define PELKAM_CORE_SIMD_VIEWS_H

namespace pelkam::charset::simd {

template <class V>
using Bytes = typename V::Bytes;  // 16 bytes
template <class V>
using Units = typename V::Units;  // 8 units of 16 bits
template <class V>
using Words = typename V::Words;  // 4 words of 32 bits

}  // namespace pelkam::charset::simd

#endif  // PELKAM_CORE_SIMD_VIEWS_H
