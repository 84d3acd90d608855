// SPDX-License-Identifier: MIT
#include "trace_markers.h"

// Empty but opaque: the asm keeps each a real function with one `ret`.
extern "C" void pelkam_trace_begin() { __asm__ volatile(""); }
extern "C" void pelkam_trace_end() { __asm__ volatile(""); }
