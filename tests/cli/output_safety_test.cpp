// SPDX-License-Identifier: MIT
// -o aimed at what must not be damaged: devices, FIFOs, sockets, links,
// other users' and read-only files, set-user-ID files, long names, runs
// killed midway, a program that cannot see its own path, a plug-in of
// another machine. Every node and file is made in the test's own folder
// (mknod, mkfifo) or inside a private mount namespace: a fault here must
// not be able to break the machine that runs the test.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "cli_fixture.h"
#include "cli_paths.h"

namespace pelkam::test {
namespace {


// Who runs the program: the test's own user, or (from root only) nobody.
enum class Runner { kSelf, kNobody };

std::string RunnerName(Runner runner) { return runner == Runner::kSelf ? "self" : "nobody"; }

struct Env {
  std::filesystem::path dir;
  uid_t uid;  // of the runner
  gid_t gid;
  bool root() const { return uid == 0; }
  std::filesystem::path operator/(const std::string& name) const { return dir / name; }
};

struct stat Lstat(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path << ": " << std::strerror(errno);
  return status;
}

// Every name under `dir`, folders' contents included, as relative paths.
std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    names.push_back(entry.path().lexically_relative(dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void Chown(const std::filesystem::path& path, uid_t uid, gid_t gid) {
  ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path << ": " << std::strerror(errno);
}

// Makes a node, or says why it cannot.
bool Mknod(const std::filesystem::path& path, mode_t kind, dev_t device) {
  if (::mknod(path.c_str(), kind | 0666, device) != 0) return false;
  return ::chmod(path.c_str(), 0666) == 0;
}

// A block device major that no driver has taken: opening a node of it can
// only fail, so no disk is ever written, whatever the program does.
std::optional<unsigned> UnusedBlockMajor() {
  std::ifstream devices("/proc/devices");
  std::string line;
  bool block = false;
  std::vector<unsigned> taken;
  while (std::getline(devices, line)) {
    if (line == "Block devices:") block = true;
    unsigned major = 0;
    if (block && std::sscanf(line.c_str(), "%u", &major) == 1) taken.push_back(major);
  }
  if (!block) return std::nullopt;
  // 60 to 63 are set aside for local and experimental use.
  for (unsigned major = 60; major <= 63; ++major) {
    if (std::find(taken.begin(), taken.end(), major) == taken.end()) return major;
  }
  return std::nullopt;
}

// Reads all a FIFO or a socket gives, on a thread of its own.
class Reader {
 public:
  explicit Reader(const std::function<int()>& open) {
    thread_ = std::thread([this, open] {
      const int fd = open();
      if (fd < 0) return;
      uint8_t buffer[4096];
      for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof(buffer))) > 0;) {
        got_.insert(got_.end(), buffer, buffer + got);
      }
      ::close(fd);
    });
  }
  ~Reader() {
    if (thread_.joinable()) thread_.join();
  }
  Bytes Take() {
    thread_.join();
    return got_;
  }

 private:
  std::thread thread_;
  Bytes got_;
};

std::vector<std::string> WrapperFor(Runner runner) {
  if (runner == Runner::kSelf) return {};
  return {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNogroup),
          "--clear-groups", "--"};
}

// Something at the other end that must get the text.
enum class Peer { kNone, kFifoReader, kSocketListener };

struct HostileCase {
  const char* name;
  // Makes what -o points at and returns its name, or "" where the machine
  // does not allow it.
  std::function<std::string(const Env&)> setUp;
  // Checks the run's result and what became of the files.
  std::function<void(const Env&, const ProgramRun&)> check;
  Peer peer = Peer::kNone;
  // The one name a successful run may add to the folder.
  std::string creates{};
  // What standard output gets (the text, for a link to it).
  bool toStandardOutput = false;
};

void ExpectConverted(const ProgramRun& run) {
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

void ExpectRefused(const ProgramRun& run, const std::string& path, const std::string& reason) {
  EXPECT_EQ(run.err, "charset-convert: " + path + ": " + reason + "\n");
  EXPECT_EQ(run.status, 5);
}

std::vector<HostileCase> HostileCases() {
  return {
      {"CharacterDevice",
       [](const Env& env) -> std::string {
         if (!Mknod(env / "null", S_IFCHR, makedev(1, 3))) return "";
         return "null";
       },
       [](const Env& env, const ProgramRun& run) {
         ExpectConverted(run);
         const struct stat node = Lstat(env / "null");
         EXPECT_TRUE(S_ISCHR(node.st_mode));
         EXPECT_EQ(node.st_rdev, makedev(1, 3));
       }},
      {"CharacterDeviceThatRefuses",
       [](const Env& env) -> std::string {
         if (!Mknod(env / "full", S_IFCHR, makedev(1, 7))) return "";
         return "full";
       },
       [](const Env& env, const ProgramRun& run) {
         ExpectRefused(run, (env / "full").string(), "cannot write: No space left on device");
         EXPECT_TRUE(S_ISCHR(Lstat(env / "full").st_mode));
       }},
      {"BlockDevice",
       [](const Env& env) -> std::string {
         const auto major = UnusedBlockMajor();
         if (!major || !Mknod(env / "disk", S_IFBLK, makedev(*major, 0))) return "";
         return "disk";
       },
       [](const Env& env, const ProgramRun& run) {
         ExpectRefused(run, (env / "disk").string(), "cannot open: No such device or address");
         EXPECT_TRUE(S_ISBLK(Lstat(env / "disk").st_mode));
       }},
      {"FifoWithAReader", [](const Env&) -> std::string { return "fifo"; },
       [](const Env& env, const ProgramRun& run) {
         ExpectConverted(run);
         EXPECT_TRUE(S_ISFIFO(Lstat(env / "fifo").st_mode));
       },
       Peer::kFifoReader},
      {"Socket", [](const Env&) -> std::string { return "socket"; },
       [](const Env& env, const ProgramRun& run) {
         ExpectConverted(run);
         EXPECT_TRUE(S_ISSOCK(Lstat(env / "socket").st_mode));
       },
       Peer::kSocketListener},
      {"SymbolicLinks",
       // Two links, relative, the second in another folder: the file at the
       // end is replaced, and the temporary file was beside it.
       [](const Env& env) -> std::string {
         std::filesystem::create_directory(env / "sub");
         WriteFileBytes(env / "target", Old());
         std::filesystem::create_symlink("../target", env / "sub/second");
         std::filesystem::create_symlink("sub/second", env / "first");
         for (const char* name : {"sub", "sub/second", "first", "target"}) {
           Chown(env / name, env.uid, env.gid);
         }
         return "first";
       },
       [](const Env& env, const ProgramRun& run) {
         ExpectConverted(run);
         EXPECT_TRUE(S_ISLNK(Lstat(env / "first").st_mode));
         EXPECT_TRUE(S_ISLNK(Lstat(env / "sub/second").st_mode));
         EXPECT_EQ(std::filesystem::read_symlink(env / "first"), "sub/second");
         EXPECT_EQ(ReadFileBytes(env / "target"), Converted());
       }},
      {"DanglingLink",
       [](const Env& env) -> std::string {
         std::filesystem::create_symlink("made", env / "link");
         return "link";
       },
       [](const Env& env, const ProgramRun& run) {
         ExpectConverted(run);
         EXPECT_TRUE(S_ISLNK(Lstat(env / "link").st_mode));
         EXPECT_EQ(ReadFileBytes(env / "made"), Converted());
         EXPECT_EQ(Lstat(env / "made").st_uid, env.uid);
       },
       Peer::kNone, "made"},
      {"HardLink",
       // Replaced like any other file, which breaks the link: the other
       // name keeps the old text (as sed -i does).
       [](const Env& env) -> std::string {
         WriteFileBytes(env / "target", Old());
         Chown(env / "target", env.uid, env.gid);
         std::filesystem::create_hard_link(env / "target", env / "other");
         return "target";
       },
       [](const Env& env, const ProgramRun& run) {
         ExpectConverted(run);
         EXPECT_EQ(ReadFileBytes(env / "target"), Converted());
         EXPECT_EQ(ReadFileBytes(env / "other"), Old());
         EXPECT_EQ(Lstat(env / "target").st_nlink, 1u);
         EXPECT_EQ(Lstat(env / "other").st_nlink, 1u);
       }},
      {"SomeoneElsesFile",
       // Root replaces it and it stays theirs; anyone else is refused.
       [](const Env& env) -> std::string {
         if (::geteuid() != 0) return "";
         WriteFileBytes(env / "theirs", Old());
         ::chmod((env / "theirs").c_str(), 0644);
         Chown(env / "theirs", env.root() ? kNobody : 0, env.root() ? kNogroup : 0);
         return "theirs";
       },
       [](const Env& env, const ProgramRun& run) {
         const struct stat file = Lstat(env / "theirs");
         EXPECT_EQ(file.st_mode & 07777, 0644u);
         if (env.root()) {
           ExpectConverted(run);
           EXPECT_EQ(ReadFileBytes(env / "theirs"), Converted());
           EXPECT_EQ(file.st_uid, kNobody);
           EXPECT_EQ(file.st_gid, kNogroup);
         } else {
           ExpectRefused(run, (env / "theirs").string(), "cannot write: Permission denied");
           EXPECT_EQ(ReadFileBytes(env / "theirs"), Old());
           EXPECT_EQ(file.st_uid, 0u);
         }
       }},
      {"ReadOnlyFile",
       // The caller's own rights decide, as for a shell's ">": root's
       // override the mode, which the new file keeps.
       [](const Env& env) -> std::string {
         WriteFileBytes(env / "readonly", Old());
         Chown(env / "readonly", env.uid, env.gid);
         ::chmod((env / "readonly").c_str(), 0444);
         return "readonly";
       },
       [](const Env& env, const ProgramRun& run) {
         EXPECT_EQ(Lstat(env / "readonly").st_mode & 07777, 0444u);
         if (env.root()) {
           ExpectConverted(run);
           EXPECT_EQ(ReadFileBytes(env / "readonly"), Converted());
         } else {
           ExpectRefused(run, (env / "readonly").string(), "cannot write: Permission denied");
           EXPECT_EQ(ReadFileBytes(env / "readonly"), Old());
         }
       }},
      {"SetUserIdFile",
       // The new text is no program anyone made set-user-ID.
       [](const Env& env) -> std::string {
         WriteFileBytes(env / "setuid", Old());
         Chown(env / "setuid", env.uid, env.gid);
         EXPECT_EQ(::chmod((env / "setuid").c_str(), 07755), 0);
         return "setuid";
       },
       [](const Env& env, const ProgramRun& run) {
         ExpectConverted(run);
         const struct stat file = Lstat(env / "setuid");
         EXPECT_EQ(file.st_mode & 07777, 0755u);
         EXPECT_EQ(file.st_uid, env.uid);
         EXPECT_EQ(ReadFileBytes(env / "setuid"), Converted());
       }},
      {"SocketNobodyListensOn",
       [](const Env& env) -> std::string {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = (env / "socket").string();
         if (path.size() >= sizeof(address.sun_path)) return "";
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
         ::close(fd);
         ::chmod(path.c_str(), 0777);
         return "socket";
       },
       [](const Env& env, const ProgramRun& run) {
         ExpectRefused(run, (env / "socket").string(), "cannot connect: Connection refused");
         EXPECT_TRUE(S_ISSOCK(Lstat(env / "socket").st_mode));
       }},
      {"LinkToADescriptor",
       // As /dev/stdout is: the open file it leads to gets the text, and
       // the link is no file to replace.
       [](const Env& env) -> std::string {
         std::filesystem::create_symlink("/proc/self/fd/1", env / "stdout");
         return "stdout";
       },
       [](const Env& env, const ProgramRun& run) {
         ExpectConverted(run);
         EXPECT_EQ(std::filesystem::read_symlink(env / "stdout"), "/proc/self/fd/1");
       },
       Peer::kNone, "", true},
      {"LinkLoop",
       [](const Env& env) -> std::string {
         std::filesystem::create_symlink("second", env / "first");
         std::filesystem::create_symlink("first", env / "second");
         return "first";
       },
       [](const Env& env, const ProgramRun& run) {
         ExpectRefused(run, (env / "first").string(),
                       "cannot write: Too many levels of symbolic links");
         EXPECT_TRUE(S_ISLNK(Lstat(env / "first").st_mode));
       }},
      {"Directory",
       [](const Env& env) -> std::string {
         std::filesystem::create_directory(env / "folder");
         return "folder";
       },
       [](const Env& env, const ProgramRun& run) {
         ExpectRefused(run, (env / "folder").string(), "cannot write: Is a directory");
         EXPECT_TRUE(std::filesystem::is_empty(env / "folder"));
       }},
      {"LongestName",
       // 255 bytes, the most a name may have: the temporary file's must
       // not be longer.
       [](const Env& env) -> std::string {
         std::string name(255, 'e');
         WriteFileBytes(env / name, Old());
         Chown(env / name, env.uid, env.gid);
         return name;
       },
       [](const Env& env, const ProgramRun& run) {
         ExpectConverted(run);
         EXPECT_EQ(ReadFileBytes(env / std::string(255, 'e')), Converted());
       }},
      {"LongestNewName", [](const Env&) -> std::string { return std::string(255, 'n'); },
       [](const Env& env, const ProgramRun& run) {
         ExpectConverted(run);
         EXPECT_EQ(ReadFileBytes(env / std::string(255, 'n')), Converted());
       },
       Peer::kNone, std::string(255, 'n')},
  };
}

class CliOutputSafety : public CliTest,
                        public ::testing::WithParamInterface<std::tuple<Runner, size_t>> {
 protected:
  // The folder and the identity the run gets, or nullopt (and a skip).
  std::optional<Env> Prepare(Runner runner) {
    Env env{Scratch("t"), ::geteuid(), ::getegid()};
    std::filesystem::create_directory(env.dir);
    if (runner == Runner::kNobody) {
      if (::geteuid() != 0) return std::nullopt;
      env.uid = kNobody;
      env.gid = kNogroup;
      ::chmod(Scratch("").c_str(), 0755);
      Chown(env.dir, env.uid, env.gid);
    }
    return env;
  }
};

TEST_P(CliOutputSafety, Case) {
  const auto [runner, index] = GetParam();
  const HostileCase c = HostileCases()[index];
  const std::optional<Env> env = Prepare(runner);
  if (!env) GTEST_SKIP() << "only root can run the program as another user";
  const std::string name = c.setUp(*env);
  if (name.empty()) GTEST_SKIP() << "this machine does not let the test make " << c.name;
  const std::filesystem::path output = *env / name;

  // A FIFO or a socket gets its reader before the program runs.
  std::optional<Reader> reader;
  int listening = -1;
  int fifo = -1;
  if (c.peer == Peer::kFifoReader) {
    ASSERT_EQ(::mkfifo(output.c_str(), 0666), 0);
    ::chmod(output.c_str(), 0666);
    // Held so that the reader can be let go even if the FIFO lost its name.
    fifo = ::open(output.c_str(), O_PATH | O_CLOEXEC);
    reader.emplace([output] { return ::open(output.c_str(), O_RDONLY | O_CLOEXEC); });
  } else if (c.peer == Peer::kSocketListener) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (output.string().size() >= sizeof(address.sun_path)) GTEST_SKIP() << "path too long";
    std::memcpy(address.sun_path, output.c_str(), output.string().size() + 1);
    listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    ::chmod(output.c_str(), 0777);
    reader.emplace([listening] { return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC); });
  }
  const std::vector<std::string> before = Listing(env->dir);

  const ProgramRun run = RunProgram(Program(), {"-f", "UTF-8", "-t", "UTF-16BE", "-o", output},
                                    Input(), StdoutTo::kCapture, {}, WrapperFor(runner));
  SCOPED_TRACE(run.err);
  // A reader the program never came to stops waiting.
  if (c.peer == Peer::kFifoReader) {
    const std::string entry = "/proc/self/fd/" + std::to_string(fifo);
    const int writer = ::open(entry.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    ::close(fifo);
  } else if (listening >= 0) {
    ::shutdown(listening, SHUT_RDWR);
  }
  if (reader) {
    EXPECT_EQ(reader->Take(), Converted());
  }
  c.check(*env, run);
  EXPECT_EQ(run.out, c.toStandardOutput ? Converted() : Bytes());

  if (listening >= 0) ::close(listening);

  // Nothing was added but the new file, and no temporary file is left.
  std::vector<std::string> expected = before;
  if (!c.creates.empty() && run.status == 0) expected.push_back(c.creates);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(env->dir), expected);
}

INSTANTIATE_TEST_SUITE_P(Hostile, CliOutputSafety,
                         ::testing::Combine(::testing::Values(Runner::kSelf, Runner::kNobody),
                                            ::testing::Range(size_t{0}, HostileCases().size())),
                         [](const ::testing::TestParamInfo<std::tuple<Runner, size_t>>& info) {
                           return std::string(HostileCases()[std::get<1>(info.param)].name) + "_" +
                                  RunnerName(std::get<0>(info.param));
                         });

class CliOutputOptions : public CliTest {};

// "-o -" is standard output, not a file named "-".
TEST_F(CliOutputOptions, DashIsStandardOutput) {
  const ProgramRun run = RunCli({"-f", "UTF-8", "-t", "UTF-16BE", "-o", "-"}, "", Input());
  ExpectConverted(run);
  EXPECT_EQ(run.out, Converted());
  EXPECT_FALSE(std::filesystem::exists("-"));
  EXPECT_EQ(ScratchListing(), std::vector<std::string>());
}

// A link to a descriptor is that descriptor, even where its file has no
// path (a pipe): the write fails as standard output's would.
TEST_F(CliOutputOptions, LinkToADescriptorWithoutAPath) {
  std::filesystem::create_symlink("/proc/self/fd/1", Scratch("stdout"));
  const ProgramRun run = RunCli({"-f", "UTF-8", "-t", "UTF-16BE", "-o", Scratch("stdout")}, "",
                                Input(), StdoutTo::kClosedPipe);
  EXPECT_EQ(run.err,
            "charset-convert: " + Scratch("stdout").string() + ": cannot write: Broken pipe\n");
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(ScratchListing(), std::vector<std::string>{"stdout"});
}

// A link to a descriptor that is not open names no file to make.
TEST_F(CliOutputOptions, DescriptorThatIsNotOpen) {
  for (const char* path : {"/proc/self/fd/9", "/dev/fd/9"}) {
    const ProgramRun run = RunCli({"-f", "UTF-8", "-t", "UTF-16BE", "-o", path}, "", Input());
    EXPECT_EQ(run.err,
              std::string("charset-convert: ") + path + ": cannot write: Bad file descriptor\n");
    EXPECT_EQ(run.status, 5);
  }
}

// A run killed while it waits for more input (its FIFO's writer stays
// open) leaves the old file whole and nothing beside it: the text was in a
// file without a name. SIGQUIT would dump core; the limit stops that.
class CliKilledMidRun : public CliTest,
                        public ::testing::WithParamInterface<std::tuple<Runner, int, bool>> {};

TEST_P(CliKilledMidRun, LeavesNothingBehind) {
  const Runner runner = std::get<0>(GetParam());
  const int signal = std::get<1>(GetParam());
  const bool existing = std::get<2>(GetParam());
  if (runner == Runner::kNobody && ::geteuid() != 0) {
    GTEST_SKIP() << "only root can run the program as another user";
  }
  const struct rlimit noCore { 0, 0 };
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
  const std::filesystem::path dir = Scratch("t");
  std::filesystem::create_directory(dir);
  ::chmod(Scratch("").c_str(), 0755);
  ::chmod(dir.c_str(), 0777);
  if (existing) {
    WriteFileBytes(dir / "out", Old());
    ::chmod((dir / "out").c_str(), 0666);
  }
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  ::chmod((dir / "fifo").c_str(), 0666);
  const std::vector<std::string> before = Listing(dir);

  const ProgramRun run = RunProgram(
      Program(), {"-f", "UTF-8", "-t", "UTF-16LE", "-o", dir / "out", dir / "fifo"}, {},
      StdoutTo::kCapture,
      [&](pid_t pid) {
        // The output is open by the time the program opens its input.
        int writer = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
          writer = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(writer, 0) << "the program never opened its input";
        if (writer >= 0) {
          const std::string text(20000, 'a');
          EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
          // Time to convert and write some of it.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        ::kill(pid, signal);
        if (writer >= 0) ::close(writer);
      },
      WrapperFor(runner));
  EXPECT_EQ(run.signal, signal) << run.err;
  EXPECT_EQ(Listing(dir), before);
  if (existing) {
    EXPECT_EQ(ReadFileBytes(dir / "out"), Old());
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, CliKilledMidRun,
                         ::testing::Combine(::testing::Values(Runner::kSelf, Runner::kNobody),
                                            ::testing::Values(SIGKILL, SIGQUIT), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Runner, int, bool>>& info) {
                           return std::string(std::get<1>(info.param) == SIGKILL ? "SIGKILL"
                                                                                 : "SIGQUIT") +
                                  (std::get<2>(info.param) ? "_OverAFile_" : "_NewFile_") +
                                  RunnerName(std::get<0>(info.param));
                         });

}  // namespace
}  // namespace pelkam::test
