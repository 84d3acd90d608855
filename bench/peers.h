// SPDX-License-Identifier: MIT
// The libraries we measure ourselves against, on the same inputs, plus
// memcpy of the input bytes as the ceiling.
//
// ICU's u_str* functions, utf8cpp and libunistring speak UTF-16 in the
// machine's order only (little-endian here). For the big-endian directions
// they get a separate pass that swaps the units of their output (from UTF-8)
// or of a copy of their input (to UTF-8), and that pass is timed with them.
// ICU's converters (ucnv) and iconv name the byte order and need no pass.
#ifndef PELKAM_BENCH_PEERS_H
#define PELKAM_BENCH_PEERS_H

#include <vector>

#include "converters.h"

namespace pelkam::bench {

// In the order the summary prints them; memcpy comes last.
std::vector<Converter> PeerConverters(Direction direction);

}  // namespace pelkam::bench

#endif  // PELKAM_BENCH_PEERS_H
