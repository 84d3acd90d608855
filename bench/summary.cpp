// SPDX-License-Identifier: MIT
#include "summary.h"

#include <algorithm>
#include <cstdio>

#include "converters.h"

namespace pelkam::bench {

// Keeps one rate per benchmark. Single runs overwrite each other until a median arrives; from then
// on only a median may replace it.
void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    // The function name alone, without suffixes for repetitions or aggregates, so that all runs of
    // a benchmark share one key.
    const std::string& name = run.run_name.function_name;
    bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !median) continue;
    // The lookup also creates a missing entry as false, which reads as no median yet.
    if (haveMedian_[name] && !median) continue;
    auto rate = run.counters.find("bytes_per_second");
    if (rate == run.counters.end()) continue;
    bytesPerSecond_[name] = rate->second.value;
    haveMedian_[name] = median;
  }
}

namespace {

std::string Format(const char* format, double value) {
  char cell[32];
  std::snprintf(cell, sizeof cell, format, value);
  return cell;
}

// Zero stands for no measurement and prints as a dash; 2.5e9 prints as 2.50.
std::string Rate(double bytesPerSecond) {
  return bytesPerSecond == 0 ? std::string("-") : Format("%.2f", bytesPerSecond / 1e9);
}

// A peer's rate and how many times faster ours is (ours/memcpy as a fraction).
// Against simdutf the race is close, so its ratio keeps a second decimal.
std::string Compared(const std::string& peer, double peerRate, double ourRate) {
  // Without both rates there is no ratio, and a zero peer rate must not become the divisor. Ours
  // at 12e9 against iconv at 4e9 gives "4.00 (3.0x)".
  if (peerRate == 0 || ourRate == 0) return Rate(peerRate);
  const char* format = peer == "memcpy"              ? " (%.2f)"
                       : peer.starts_with("simdutf") ? " (%.2fx)"
                                                     : " (%.1fx)";
  return Rate(peerRate) + Format(format, ourRate / peerRate);
}

}  // namespace

void PrintSummary(std::ostream& out, const SummaryInput& input) {
  size_t textWidth = 4;
  for (const std::string& text : input.texts) textWidth = std::max(textWidth, text.size());
  // The two added to a name's length keep a gap between columns, as cells are padded on the left.
  size_t cellWidth = 15;
  for (const std::string& converter : input.converters)
    cellWidth = std::max(cellWidth, converter.size() + 2);
  auto pad = [](const std::string& s, size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
  };

  out << "\nInput GB/s; for a peer, (ours/peer); for memcpy, (ours/memcpy).\n"
      << (input.copies > 1 ? "Fresh input: " + std::to_string(input.copies) +
                                 " copies of each text, lines shuffled, in turn.\n"
                           : std::string("Repeated input: one copy of each text.\n"))
      << "ours is compared with one-call peers, ours-64k with the -64k ones.\n";
  out << std::string(textWidth, ' ') << "  " << pad("direction", 14);
  for (const std::string& converter : input.converters) out << pad(converter, cellWidth);
  out << '\n';
  for (const std::string& text : input.texts) {
    for (Direction direction : kDirections) {
      // Must match the benchmark names exactly, as both maps are searched by this prefix plus the
      // converter's name.
      std::string prefix = std::string(DirectionName(direction)) + "/" + text + "/";
      auto rate = [&](const std::string& converter) -> double {
        auto found = input.bytesPerSecond.find(prefix + converter);
        return found == input.bytesPerSecond.end() ? 0 : found->second;
      };
      // A text and direction for which neither form of ours has a rate gets no row.
      if (rate("ours") == 0 && rate("ours-64k") == 0) continue;
      out << text << std::string(textWidth - text.size(), ' ') << "  "
          << pad(std::string(DirectionName(direction)), 14);
      for (const std::string& converter : input.converters) {
        auto skipped = input.notTimed.find(prefix + converter);
        double peer = rate(converter);
        double ours = rate(converter.ends_with("-64k") ? "ours-64k" : "ours");
        // A recorded reason wins over any rate. Our own columns show the bare rate, the others
        // their ratio to the form of ours chosen above.
        std::string cell = skipped != input.notTimed.end() ? skipped->second
                           : converter.starts_with("ours") ? Rate(peer)
                                                           : Compared(converter, peer, ours);
        out << pad(cell, cellWidth);
      }
      out << '\n';
    }
  }
}

}  // namespace pelkam::bench
