// SPDX-License-Identifier: MIT
// Copies of a text with its lines in other orders, for timing calls over
// text the host's branch predictors have not learnt (docs/benchmarks.md).
#ifndef PELKAM_BENCH_SHUFFLED_H
#define PELKAM_BENCH_SHUFFLED_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pelkam::bench {

// `copies` versions of `text`: the first as it is, each other with its lines
// (each with its line feed, the code unit `lineFeed`) in a fixed order of its
// own. The first `lead` bytes (a byte-order mark) stay in front and a last
// piece without a line feed stays last, so that every version has the same
// bytes and no two lines run together. A line feed is never part of another
// character in UTF-8 or UTF-16, so every piece is whole characters.
std::vector<std::vector<uint8_t>> ShuffledCopies(const std::vector<uint8_t>& text,
                                                 std::span<const uint8_t> lineFeed, size_t lead,
                                                 size_t copies);

}  // namespace pelkam::bench

#endif  // PELKAM_BENCH_SHUFFLED_H
