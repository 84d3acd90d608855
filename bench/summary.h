// SPDX-License-Identifier: MIT
// The closing table: per text and direction, each converter's input GB/s
// and how many times faster ours is.
#ifndef PELKAM_BENCH_SUMMARY_H
#define PELKAM_BENCH_SUMMARY_H

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace pelkam::bench {

// The console output as usual, with each benchmark's input bytes per second
// kept for the table (the median when repetitions are asked for).
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  const std::map<std::string, double>& bytesPerSecond() const { return bytesPerSecond_; }

 private:
  std::map<std::string, double> bytesPerSecond_;
  std::map<std::string, bool> haveMedian_;
};

struct SummaryInput {
  std::vector<std::string> texts;       // in the order measured
  std::vector<std::string> converters;  // column order: ours first, memcpy last
  // By benchmark name ("UTF-8>UTF-16LE/lipsum/Latin-Lipsum/iconv"):
  std::map<std::string, double> bytesPerSecond;
  std::map<std::string, std::string> notTimed;  // why: "differs", "failed"
  size_t copies = 1;  // of each text, in turn: 1 is repeated input, more fresh
};

// "ours" is compared with the one-call peers and memcpy, "ours-64k" with the
// chunked ones ("-64k").
void PrintSummary(std::ostream& out, const SummaryInput& input);

}  // namespace pelkam::bench

#endif  // PELKAM_BENCH_SUMMARY_H
