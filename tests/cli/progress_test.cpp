// SPDX-License-Identifier: MIT
// --progress: redrawn in place, and not too often, on a terminal; one plain
// line at the end elsewhere; the conversion's output untouched either way.
#include "progress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "cli_fixture.h"
#include "cli_paths.h"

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

// With standard error on a terminal, the line is one drawn in place (it
// clears to the end of the line); the test is the terminal's other end.
TEST(CliProgress, TheProgramKnowsATerminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0) << "no pseudo-terminal: " << std::strerror(errno);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(devnull, 0);

  std::vector<std::string> words;
  for (const char* const* word = kCliCommandPrefix; *word != nullptr; ++word) {
    words.push_back(*word);
  }
  for (const char* word : {kCliProgram, "--progress", "-f", "UTF-8", "-t", "UTF-16LE"}) {
    words.push_back(word);
  }
  words.push_back(DataFile("text.utf8"));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  ::close(devnull);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The child has gone: what it wrote waits in the terminal; EIO ends it.
  std::string seen;
  char chunk[256];
  for (ssize_t got = ::read(master, chunk, sizeof chunk); got > 0;
       got = ::read(master, chunk, sizeof chunk)) {
    seen.append(chunk, static_cast<size_t>(got));
  }
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_TRUE(seen.starts_with("charset-convert: 381 B in ")) << seen;
  EXPECT_NE(seen.find("\033[K"), std::string::npos) << seen;
}

class CliProgressInterrupted : public CliTest {};

// Ctrl-C while the line is drawn in place ends the line, so that the
// shell's prompt starts on a line of its own. The input is a FIFO that
// the test feeds slowly, so that the line gets drawn.
TEST_F(CliProgressInterrupted, EndsTheLine) {
  const std::filesystem::path fifo = Scratch("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0) << "no pseudo-terminal: " << std::strerror(errno);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(devnull, 0);

  std::vector<std::string> words;
  for (const char* const* word = kCliCommandPrefix; *word != nullptr; ++word) {
    words.push_back(*word);
  }
  for (const char* word : {kCliProgram, "--progress", "-f", "UTF-8", "-t", "UTF-16LE"}) {
    words.push_back(word);
  }
  words.push_back(fifo);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  ::close(devnull);

  // Opens once the program does; a read after the redraw interval draws.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string text(1000, 'a');
  std::string seen;
  for (int round = 0; round < 100 && seen.find("\033[K") == std::string::npos; ++round) {
    ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::this_thread::sleep_for(Progress::kRedrawInterval + 50ms);
    pollfd ready{master, POLLIN, 0};
    while (::poll(&ready, 1, 0) == 1) {
      char chunk[256];
      const ssize_t got = ::read(master, chunk, sizeof chunk);
      if (got <= 0) break;
      seen.append(chunk, static_cast<size_t>(got));
    }
  }
  ASSERT_NE(seen.find("\033[K"), std::string::npos) << "the line was never drawn: " << seen;
  ::kill(pid, SIGINT);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(writer);
  char chunk[256];
  for (ssize_t got = ::read(master, chunk, sizeof chunk); got > 0;
       got = ::read(master, chunk, sizeof chunk)) {
    seen.append(chunk, static_cast<size_t>(got));
  }
  ::close(master);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  // The terminal turns "\n" into "\r\n".
  EXPECT_TRUE(seen.ends_with("\033[K\r\n")) << seen;
}

}  // namespace
}  // namespace pelkam::test
