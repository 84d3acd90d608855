// SPDX-License-Identifier: MIT
#include "vector_state.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pelkam::bench {

#if defined(__x86_64__)
namespace {

// The attribute allows AVX in this function alone, so the file needs no AVX flag; callers must
// check the processor first.
__attribute__((target("avx"))) void ZeroUpper() { _mm256_zeroupper(); }

}  // namespace

void ClearUpperVectorState() {
  static const bool hasAvx = __builtin_cpu_supports("avx");
  if (hasAvx) ZeroUpper();
}
#else
void ClearUpperVectorState() {}
#endif

}  // namespace pelkam::bench
