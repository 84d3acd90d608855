// --progress: redrawn in place, and not too often, on a terminal; one plain
// line at the end elsewhere; the conversion's output untouched either way.
#include "progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bytes.h"
#include "cli_fixture.h"

namespace pelkam::test {
namespace {

using namespace std::chrono_literals;
using convert::Progress;

struct FakeTerminal {
  std::chrono::steady_clock::time_point now{};
  std::vector<std::string> writes;

  Progress Make(std::optional<uint64_t> total, bool terminal) {
    return Progress(
        total, terminal, [this] { return now; },
        [this](const std::string& text) { writes.push_back(text); });
  }
};

TEST(CliProgress, OnATerminalRedrawsInPlaceAFewTimesASecond) {
  FakeTerminal t;
  Progress progress = t.Make(uint64_t{4} << 20, true);
  // A read every millisecond for a second: five redraws, not a thousand.
  for (int i = 0; i < 1000; ++i) {
    t.now += 1ms;
    progress.Add(1024);
  }
  ASSERT_EQ(t.writes.size(), 5u);
  for (const std::string& line : t.writes) {
    EXPECT_TRUE(line.starts_with("\r") && line.ends_with("\033[K")) << line;
  }
  // 200 reads of 1 KiB in 200 ms: 1 MiB/s, the 3.8 MiB left take 4 s.
  EXPECT_EQ(t.writes[0],
            "\rcharset-convert: 200.0 KiB of 4.0 MiB (4%), 1000.0 KiB/s, 0:04 left\033[K");
  EXPECT_EQ(t.writes[4],
            "\rcharset-convert: 1000.0 KiB of 4.0 MiB (24%), 1000.0 KiB/s, 0:03 left\033[K");
  progress.Finish();
  EXPECT_EQ(t.writes.back(), "\rcharset-convert: 1000.0 KiB in 1.0 s, 1000.0 KiB/s\033[K\n");
}

// A message meanwhile gets a line of its own, and the progress line comes back.
TEST(CliProgress, MessagesTakeALineOfTheirOwn) {
  FakeTerminal t;
  Progress progress = t.Make(uint64_t{1000}, true);
  t.now += 1s;
  progress.Add(100);
  progress.Say("bad.txt: 1 ill-formed sequence left out, at byte 7");
  t.now += 1s;
  progress.Add(100);
  progress.Finish();
  EXPECT_EQ(t.writes, (std::vector<std::string>{
                          "\rcharset-convert: 100 B of 1000 B (10%), 100 B/s, 0:09 left\033[K",
                          "\r\033[Kbad.txt: 1 ill-formed sequence left out, at byte 7\n",
                          "\rcharset-convert: 200 B of 1000 B (20%), 100 B/s, 0:08 left\033[K",
                          "\rcharset-convert: 200 B in 2.0 s, 100 B/s\033[K\n"}));
}

TEST(CliProgress, ElsewhereOnlyTheFinalLine) {
  FakeTerminal t;
  Progress progress = t.Make(std::nullopt, false);
  for (int i = 0; i < 100; ++i) {
    t.now += 10ms;
    progress.Add(3 << 20);
  }
  EXPECT_TRUE(t.writes.empty());
  progress.Finish();
  EXPECT_EQ(t.writes,
            std::vector<std::string>{"charset-convert: 300.0 MiB in 1.0 s, 300.0 MiB/s\n"});
}

TEST(CliProgress, UnknownTotalShowsBytesAndRate) {
  FakeTerminal t;
  Progress progress = t.Make(std::nullopt, true);
  t.now += 500ms;
  progress.Add(512);
  ASSERT_EQ(t.writes.size(), 1u);
  EXPECT_EQ(t.writes[0], "\rcharset-convert: 512 B, 1.0 KiB/s\033[K");
}

TEST(CliProgress, TheProgramEndsWithOnePlainLine) {
  const ProgramRun run =
      RunCli({"--progress", "-f", "UTF-8", "-t", "UTF-16BE", DataFile("text.utf8")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ReadFileBytes(DataFile("text.utf16be")));
  // "charset-convert: 381 B in 0.0 s, 1.2 MiB/s" and nothing else.
  EXPECT_TRUE(run.err.starts_with("charset-convert: 381 B in ")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pelkam::test
