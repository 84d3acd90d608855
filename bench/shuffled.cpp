// SPDX-License-Identifier: MIT
#include "shuffled.h"

#include <algorithm>
#include <random>
#include <utility>

namespace pelkam::bench {

// Cuts the text into (offset, length) pairs once, then builds each further version by shuffling
// the pairs and copying the pieces. With `copies` 0 or 1 only the text itself is returned.
std::vector<std::vector<uint8_t>> ShuffledCopies(const std::vector<uint8_t>& text,
                                                 std::span<const uint8_t> lineFeed, size_t lead,
                                                 size_t copies) {
  const size_t width = lineFeed.size();
  const uint8_t* data = text.data();
  const uint8_t* end = data + text.size();
  const size_t front = std::min(lead, text.size());
  std::vector<std::pair<size_t, size_t>> lines;  // offset, length
  size_t start = front;
  // Steps by whole units, so a match cannot straddle two: in UTF-16LE 41 0A 00 42, the 0A 00 in
  // the middle is no line feed.
  for (size_t i = start; i + width <= text.size(); i += width) {
    if (std::equal(lineFeed.begin(), lineFeed.end(), data + i)) {
      lines.emplace_back(start, i + width - start);
      start = i + width;
    }
  }
  const size_t tail = start;
  std::vector<std::vector<uint8_t>> versions{text};
  for (size_t copy = 1; copy < copies; ++copy) {
    // The copy's number is the seed, so runs of one build repeat the same orders. Each shuffle
    // starts from the previous copy's order.
    std::mt19937 order(static_cast<unsigned>(copy));
    std::shuffle(lines.begin(), lines.end(), order);
    std::vector<uint8_t> version(data, data + front);
    version.reserve(text.size());
    for (const auto& [offset, length] : lines) {
      version.insert(version.end(), data + offset, data + offset + length);
    }
    version.insert(version.end(), data + tail, end);
    versions.push_back(std::move(version));
  }
  return versions;
}

}  // namespace pelkam::bench
