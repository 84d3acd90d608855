// SPDX-License-Identifier: MIT
// The two calls that bracket the measured conversion in a qemu trace
// (bench/count_cycles.py cuts the log between them). They live in their own
// file so that the compiler can neither inline nor drop them.
#ifndef PELKAM_BENCH_TRACE_MARKERS_H
#define PELKAM_BENCH_TRACE_MARKERS_H

extern "C" void pelkam_trace_begin();
extern "C" void pelkam_trace_end();

#endif  // PELKAM_BENCH_TRACE_MARKERS_H
