// SPDX-License-Identifier: MIT
// The named temporary file, used where a file system has no unnamed ones:
// every signal that ends the program, a crash included, takes it along.
// Run in a child process that the signal ends.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "cli_fixture.h"
#include "exit_status.h"
#include "replacing_output.h"

namespace pelkam::test {
namespace {

using convert::ReplacingOutputFile;
using convert::TemporaryKind;

enum class Ending { kRaise, kCrash, kFileTooLarge };

struct SignalCase {
  const char* name;
  int signal;  // for kCrash, either of the two a trap instruction raises
  Ending ending = Ending::kRaise;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

std::vector<SignalCase> SignalCases() {
  return {{"SIGHUP", SIGHUP},
          {"SIGINT", SIGINT},
          {"SIGQUIT", SIGQUIT},
          {"SIGTERM", SIGTERM},
          {"SIGUSR1", SIGUSR1},
          {"SIGUSR2", SIGUSR2},
          {"SIGALRM", SIGALRM},
          {"SIGPIPE", SIGPIPE},
          {"SIGABRT", SIGABRT},
          {"SIGRTMIN_3", SIGRTMIN + 3},
          {"SIGXFSZ", SIGXFSZ, Ending::kFileTooLarge},
          {"Crash", 0, Ending::kCrash}};
}

// The signals start at their default actions, whatever this run inherited
// (nohup, a job started in the background), before any test installs the
// output file's handlers: those keep an ignored signal ignored.
const bool kSignalsAtDefault = [] {
  sigset_t unblocked;
  sigemptyset(&unblocked);
  for (const SignalCase& c : SignalCases()) {
    if (c.signal == 0) continue;
    struct sigaction current {};
    if (::sigaction(c.signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      ::signal(c.signal, SIG_DFL);
    }
    sigaddset(&unblocked, c.signal);
  }
  return ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr) == 0;
}();

class NamedTemporaryFile : public CliTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(NamedTemporaryFile, GoesWithTheSignal) {
  const SignalCase& c = GetParam();
  const struct rlimit noCore { 0, 0 };
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
  const std::filesystem::path output = Scratch("out");
  WriteFileBytes(output, Hex("6F 6C 64"));
  struct stat existing {};
  ASSERT_EQ(::stat(output.c_str(), &existing), 0);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // No test macros here: the child reports by how it ends.
    ReplacingOutputFile file(output, Scratch(""), "out", existing, TemporaryKind::kNamed);
    const uint8_t text[4096] = {};
    file.Write(text, sizeof(text));
    if (file.unnamed() || ScratchListing().size() != 2) ::_exit(10);
    switch (c.ending) {
      case Ending::kRaise:
        ::raise(c.signal);
        break;
      case Ending::kCrash:
        __builtin_trap();
      case Ending::kFileTooLarge: {
        const struct rlimit small { 8192, 8192 };
        ::setrlimit(RLIMIT_FSIZE, &small);
        file.Write(text, sizeof(text));
        file.Write(text, sizeof(text));
        break;
      }
    }
    ::_exit(11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  if (c.ending == Ending::kCrash) {
    EXPECT_TRUE(WTERMSIG(status) == SIGILL || WTERMSIG(status) == SIGTRAP) << WTERMSIG(status);
  } else {
    EXPECT_EQ(WTERMSIG(status), c.signal);
  }
  EXPECT_EQ(ScratchListing(), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadFileBytes(output), Hex("6F 6C 64"));
}

INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, NamedTemporaryFile, ::testing::ValuesIn(SignalCases()),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

// A signal the caller ignores stays ignored (nohup): the run goes on.
TEST_F(NamedTemporaryFile, IgnoredSignalStaysIgnored) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGHUP, SIG_IGN);
    ReplacingOutputFile file(Scratch("out"), Scratch(""), "out", std::nullopt,
                             TemporaryKind::kNamed);
    ::raise(SIGHUP);
    const uint8_t text[] = {'o', 'k'};
    file.Write(text, sizeof(text));
    file.Finish();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFileBytes(Scratch("out")), Hex("6F 6B"));
}

// Its name stays short whatever OUTPUT's is, for new and replaced files;
// each kind keeps the permission bits and drops set-user-ID and the like.
TEST_F(NamedTemporaryFile, ReplacesAndCreatesTheLongestNames) {
  const std::string longest(255, 'x');
  for (const TemporaryKind kind : {TemporaryKind::kNamed, TemporaryKind::kUnnamedWherePossible}) {
    SCOPED_TRACE(kind == TemporaryKind::kNamed ? "named" : "unnamed");
    const uint8_t text[] = {'n', 'e', 'w'};
    {
      ReplacingOutputFile file(Scratch(longest), Scratch(""), longest, std::nullopt, kind);
      file.Write(text, sizeof(text));
      file.Finish();
    }
    EXPECT_EQ(ReadFileBytes(Scratch(longest)), Hex("6E 65 77"));
    ASSERT_EQ(::chmod(Scratch(longest).c_str(), 06751), 0);
    struct stat existing {};
    ASSERT_EQ(::stat(Scratch(longest).c_str(), &existing), 0);
    {
      ReplacingOutputFile file(Scratch(longest), Scratch(""), longest, existing, kind);
      EXPECT_EQ(file.unnamed(), kind != TemporaryKind::kNamed);
      file.Write(text, 2);
      file.Finish();
    }
    EXPECT_EQ(ReadFileBytes(Scratch(longest)), Hex("6E 65"));
    ASSERT_EQ(::stat(Scratch(longest).c_str(), &existing), 0);
    EXPECT_EQ(existing.st_mode & 07777, 0751u);
    EXPECT_EQ(ScratchListing(), std::vector<std::string>{longest});
    std::filesystem::remove(Scratch(longest));
  }
}

// Destroyed unfinished, either kind leaves the old file and nothing else.
TEST_F(NamedTemporaryFile, UnfinishedLeavesTheOldFile) {
  WriteFileBytes(Scratch("out"), Hex("6F 6C 64"));
  struct stat existing {};
  ASSERT_EQ(::stat(Scratch("out").c_str(), &existing), 0);
  for (const TemporaryKind kind : {TemporaryKind::kNamed, TemporaryKind::kUnnamedWherePossible}) {
    {
      ReplacingOutputFile file(Scratch("out"), Scratch(""), "out", existing, kind);
      const uint8_t text[] = {'n', 'e', 'w'};
      file.Write(text, sizeof(text));
    }
    EXPECT_EQ(ReadFileBytes(Scratch("out")), Hex("6F 6C 64"));
    EXPECT_EQ(ScratchListing(), std::vector<std::string>{"out"});
  }
}

// An unnamed file that cannot be named (no /proc to name it through, and
// not the credentials that opened it) is copied into a named one. The
// child opens it as root, then hides /proc in a mount namespace of its own
// and becomes nobody; the copy, unlike the unnamed file, is nobody's.
TEST_F(NamedTemporaryFile, UnnamedFileThatCannotBeNamedIsCopied) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hide /proc and change user";
  ::chmod(Scratch("").c_str(), 0777);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ::_exit(20);
    }
    ReplacingOutputFile file(Scratch("out"), Scratch(""), "out", std::nullopt,
                             TemporaryKind::kUnnamedWherePossible);
    if (!file.unnamed()) ::_exit(21);
    if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) ::_exit(22);
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(23);
    }
    std::vector<uint8_t> text(200000, 'c');
    file.Write(text.data(), text.size());
    try {
      file.Finish();
    } catch (const convert::Failure&) {
      ::_exit(24);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 20 || WEXITSTATUS(status) == 22) {
    GTEST_SKIP() << "no private mount namespace here";
  }
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFileBytes(Scratch("out")), Bytes(200000, 'c'));
  struct stat made {};
  ASSERT_EQ(::stat(Scratch("out").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, 65534u) << "named, not copied";
  EXPECT_EQ(ScratchListing(), std::vector<std::string>{"out"});
}

}  // namespace
}  // namespace pelkam::test
