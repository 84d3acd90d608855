// SPDX-License-Identifier: MIT
// The x86 upper vector state, which 256- and 512-bit code may leave dirty:
// SSE code that runs after that pays for every instruction, which a timing
// must not mistake for the code's own speed.
#ifndef PELKAM_BENCH_VECTOR_STATE_H
#define PELKAM_BENCH_VECTOR_STATE_H

namespace pelkam::bench {

// vzeroupper where the processor has AVX; nothing elsewhere.
void ClearUpperVectorState();

}  // namespace pelkam::bench

#endif  // PELKAM_BENCH_VECTOR_STATE_H
