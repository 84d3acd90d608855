// SPDX-License-Identifier: MIT
// Sixteen threads calling all six exports at once, each on its own buffers.
// The plug-in sources are compiled into this test, so ThreadSanitizer sees
// every access the exports make (a loaded plug-in is not instrumented):
// any state shared between calls would show up as a race, and any result
// that differs from the same call made alone as a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "harness.h"
#include "pelkam/charset.h"
#include "texts.h"

namespace pelkam::test {
namespace {

struct Job {
  Function fn;
  Bytes input;
  size_t room;
  Outcome expected;
};

// Long enough for whole vector blocks, with every kind of character; once
// as it is, once with an ill-formed byte (or unit) in the middle.
std::vector<Job> MakeJobs() {
  std::vector<uint32_t> cps;
  for (int i = 0; i < 8; ++i) {
    cps.insert(cps.end(), MixedCodePoints().begin(), MixedCodePoints().end());
    cps.insert(cps.end(), 40, 'a');
  }
  const Bytes utf8 = Utf8Of(cps);
  const Bytes utf16be = Utf16BEOf(cps);
  const Bytes utf16le = SwapUnits(utf16be);
  Bytes badUtf8 = utf8;
  badUtf8[badUtf8.size() / 2] = 0xFF;
  Bytes badUtf16be = utf16be;
  badUtf16be[badUtf16be.size() / 2 & ~size_t{1}] = 0xDC;  // a lone low surrogate
  const Bytes badUtf16le = SwapUnits(badUtf16be);

  const std::vector<std::pair<Function, Bytes>> calls = {
      {&Pelkam_Charset_UTF_16BE_FromUTF8, utf8},  {&Pelkam_Charset_UTF_16BE_FromUTF8, badUtf8},
      {&Pelkam_Charset_UTF_16LE_FromUTF8, utf8},  {&Pelkam_Charset_UTF_16LE_FromUTF8, badUtf8},
      {&Pelkam_Charset_UTF_16_FromUTF8, utf8},    {&Pelkam_Charset_UTF_16_FromUTF8, badUtf8},
      {&Pelkam_Charset_UTF_16BE_ToUTF8, utf16be}, {&Pelkam_Charset_UTF_16BE_ToUTF8, badUtf16be},
      {&Pelkam_Charset_UTF_16LE_ToUTF8, utf16le}, {&Pelkam_Charset_UTF_16LE_ToUTF8, badUtf16le},
      {&Pelkam_Charset_UTF_16_ToUTF8, utf16le},   {&Pelkam_Charset_UTF_16_ToUTF8, badUtf16be},
  };
  std::vector<Job> jobs;
  for (const auto& [fn, input] : calls) {
    // All at once, and in pieces through a small buffer as a host would.
    for (size_t room : {AmpleRoom(input), size_t{7}}) {
      jobs.push_back({fn, input, room, ConvertInPieces(fn, input, room)});
    }
  }
  return jobs;
}

TEST(ThreadStress, SixteenThreadsCallAllSixExportsAtOnce) {
  const std::vector<Job> jobs = MakeJobs();
  constexpr int kThreads = 16;
  constexpr int kRounds = 20000;
  std::atomic<int> failures{0};
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        const Job& job = jobs[static_cast<size_t>(t + round) % jobs.size()];
        if (ConvertInPieces(job.fn, job.input, job.room) != job.expected) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace pelkam::test
