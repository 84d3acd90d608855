// SPDX-License-Identifier: MIT
// The peer simdutf as optional columns, built only when CMake is given a
// simdutf build for the host (-Dsimdutf_DIR=PREFIX/lib/cmake/simdutf).
// Its kernels are picked by name, not by its run-time dispatch, so the
// 128-bit one we race stays the same on every machine that has it:
// "simdutf-westmere" (SSE4.2) and, for information, "simdutf-haswell" (AVX2).
// Both use the validating calls that report where the input fails, since
// ours validates too.
#ifndef PELKAM_BENCH_SIMDUTF_PEER_H
#define PELKAM_BENCH_SIMDUTF_PEER_H

#include <vector>

#include "converters.h"

namespace pelkam::bench {

// The kernels this machine runs, in column order; empty in a build without
// simdutf.
std::vector<Converter> SimdutfConverters(Direction direction);

}  // namespace pelkam::bench

#endif  // PELKAM_BENCH_SIMDUTF_PEER_H
