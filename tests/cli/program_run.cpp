// SPDX-License-Identifier: MIT
#include "program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "cli_paths.h"

namespace pelkam::test {

namespace {

// Reads errno, so call it straight after the failing call. An error that comes back as a return
// value must be put into errno first, as RunProgram does for posix_spawnp.
[[noreturn]] void SystemError(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A file that holds one stream of the child; removed when done.
class ScratchFile {
 public:
  ScratchFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cli-test-XXXXXX").string();
    // mkstemp creates the file and writes its name over the X's in place, so `pattern` is the real
    // path from here on.
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) SystemError("mkstemp");
    path_ = pattern;
  }
  ~ScratchFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

Bytes ReadFileBytes(const std::filesystem::path& path) {
  // In one read: outputs of many megabytes, byte by byte under the
  // sanitizers, would cost seconds.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  // Opened at its end, the file gives its size through tellg. An empty file yields no bytes and is
  // no error.
  Bytes bytes(static_cast<size_t>(file.tellg()));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A read that comes up short sets the fail state, so a partly filled buffer is never returned.
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const Bytes& input, StdoutTo stdoutTo,
                      const std::function<void(pid_t)>& whileRunning,
                      const std::vector<std::string>& wrapper) {
  // Files, not pipes: the child can write any amount without blocking while nobody reads until it
  // ends.
  ScratchFile in, out, err;
  WriteFileBytes(in.path(), input);

  int stdoutFd = out.fd();
  int pipeEnds[2] = {-1, -1};
  if (stdoutTo == StdoutTo::kDevFull) {
    stdoutFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (stdoutFd < 0) SystemError("/dev/full");
  } else if (stdoutTo == StdoutTo::kClosedPipe) {
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) SystemError("pipe");
    ::close(pipeEnds[0]);
    // With the read end closed before the child starts, its first write meets a broken pipe.
    stdoutFd = pipeEnds[1];
  }

  // From the outside in: wrapper, command prefix, program, arguments. The first word present is
  // what gets run, looked up in PATH if it has no slash.
  std::vector<std::string> command = wrapper;
  for (const char* const* word = kCliCommandPrefix; *word != nullptr; ++word) {
    command.push_back(*word);
  }
  command.push_back(program.string());
  command.insert(command.end(), args.begin(), args.end());
  // These pointers lead into the strings of `command`, which must not change or go away before the
  // spawn.
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  const int stdinFd = ::open(in.path().c_str(), O_RDONLY | O_CLOEXEC);
  if (stdinFd < 0) SystemError(in.path());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves close-on-exec off the copies, so the child keeps 0, 1 and 2 while the O_CLOEXEC
  // originals close.
  posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.fd(), STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(stdinFd);
  // out's descriptor belongs to its ScratchFile, which closes it; only /dev/full or the pipe's
  // write end is closed here.
  if (stdoutFd != out.fd()) ::close(stdoutFd);
  if (spawned != 0) {
    errno = spawned;
    SystemError("cannot run " + command.front());
  }
  // Called before waitpid, so the process id stays valid for signals even if the child has already
  // ended.
  if (whileRunning) whileRunning(pid);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) SystemError("waitpid");
  }

  ProgramRun run;
  // Exit code 3 gives status 3 and signal 0; death by SIGPIPE gives status -1 and signal 13.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  // Complete only now that the child has been waited for. It is empty when standard output went to
  // /dev/full or the pipe.
  run.out = ReadFileBytes(out.path());
  const Bytes err_bytes = ReadFileBytes(err.path());
  run.err.assign(err_bytes.begin(), err_bytes.end());
  return run;
}

}  // namespace pelkam::test
