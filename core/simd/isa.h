// SPDX-License-Identifier: MIT
// The one place that picks the vector layer: NEON on aarch64, SSE up to
// SSE4.2 on x86_64, none when PELKAM_CHARSET_VECTOR is off or the target
// has neither. PELKAM_CHARSET_SIMD says whether simd::Isa exists.
#ifndef PELKAM_CORE_SIMD_ISA_H
#define PELKAM_CORE_SIMD_ISA_H

#if PELKAM_CHARSET_VECTOR && defined(__aarch64__) && defined(__ARM_NEON)
#include "simd/neon.h"
#define PELKAM_CHARSET_SIMD 1
namespace pelkam::charset::simd {
using Isa = Neon;
}
#elif PELKAM_CHARSET_VECTOR && defined(__x86_64__) && defined(__SSE4_2__)
#include "simd/sse.h"
#define PELKAM_CHARSET_SIMD 1
namespace pelkam::charset::simd {
using Isa = Sse;
}
#else
#define PELKAM_CHARSET_SIMD 0
#endif

#endif  // PELKAM_CORE_SIMD_ISA_H
