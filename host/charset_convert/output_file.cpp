// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "exit_status.h"
#include "file_io.h"
#include "output_target.h"
#include "quoting.h"
#include "replacing_output.h"

namespace pelkam::convert {

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what, int error) {
  throw Failure(ExitStatus::kOutput, QuotedName(path) + ": " + what + ": " + std::strerror(error));
}

// A device, a FIFO or a socket: what is written goes straight there, as
// it would from a shell's redirection, and the node itself stays as it is.
class DirectOutput : public OutputFile {
 public:
  DirectOutput(const std::string& path, int fd) : path_(QuotedName(path)), fd_(fd) {}
  ~DirectOutput() override {
    if (fd_ >= 0) ::close(fd_);
  }
  DirectOutput(const DirectOutput&) = delete;
  DirectOutput& operator=(const DirectOutput&) = delete;

  void Write(const uint8_t* data, size_t size) override { WriteAll(fd_, data, size, path_); }
  std::optional<FileIdentity> WrittenInPlace() const override { return RegularFileOn(fd_); }
  void Finish() override {
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) {
      throw Failure(ExitStatus::kOutput, path_ + ": cannot write: " + std::strerror(errno));
    }
  }

 private:
  std::string path_;
  int fd_;
};

std::string FileOf(const OutputTarget& target) {
  return (std::filesystem::path(target.folder) / target.name).string();
}

int OpenAsIs(const std::string& path, const OutputTarget& target) {
  int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  std::string file = path;
  if (target.kind == OutputKind::kDescriptor) {
    // /dev/stdout or /dev/stderr: the very file this program was given,
    // written as that descriptor would be (at its position, in its mode),
    // even where reopening it would be refused.
    for (const int own : {STDOUT_FILENO, STDERR_FILENO}) {
      struct stat status {};
      if (::fstat(own, &status) == 0 && status.st_dev == target.status.st_dev &&
          status.st_ino == target.status.st_ino) {
        const int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) Fail(path, "cannot open", errno);
        return fd;
      }
    }
    // Another descriptor's file, opened anew; a regular one after what is
    // there (nothing after the shell's ">", the old text after ">>"),
    // never over it.
    if (S_ISREG(target.status.st_mode)) flags |= O_APPEND;
  } else {
    file = FileOf(target);
    flags |= O_NOFOLLOW;
  }
  int fd = -1;
  // A FIFO's open waits for its reader.
  do {
    fd = ::open(file.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(path, "cannot open", errno);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 ||
      (target.kind == OutputKind::kOpenAsIs && S_ISREG(opened.st_mode))) {
    // Replaced by a regular file since it was looked at: writing over it
    // unasked is what must never happen.
    ::close(fd);
    Fail(path, "cannot open", EAGAIN);
  }
  return fd;
}

int ConnectTo(const std::string& path, const OutputTarget& target) {
  const std::string file = FileOf(target);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (file.size() >= sizeof(address.sun_path)) Fail(path, "cannot connect", ENAMETOOLONG);
  std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
  for (const int type : {SOCK_STREAM, SOCK_SEQPACKET, SOCK_DGRAM}) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail(path, "cannot connect", errno);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      return fd;
    }
    const int error = errno;
    ::close(fd);
    if (error != EPROTOTYPE) Fail(path, "cannot connect", error);
  }
  Fail(path, "cannot connect", EPROTOTYPE);
}

}  // namespace

bool IsStandardOutput(const std::optional<std::string>& output) {
  return !output || *output == "-";
}

std::unique_ptr<OutputFile> OpenOutput(const std::string& path) {
  const OutputTarget target = FindOutputTarget(path);
  switch (target.kind) {
    case OutputKind::kNewFile:
      return std::make_unique<ReplacingOutputFile>(path, target.folder, target.name, std::nullopt);
    case OutputKind::kRegularFile:
      // As a shell's ">" would refuse (the caller's own rights, root's
      // included): replacing the file needs only the folder's permission,
      // and would otherwise overwrite a file its owner made read-only.
      if (::faccessat(AT_FDCWD, FileOf(target).c_str(), W_OK, AT_EACCESS) != 0) {
        Fail(path, "cannot write", errno);
      }
      return std::make_unique<ReplacingOutputFile>(path, target.folder, target.name, target.status);
    case OutputKind::kSocket:
      return std::make_unique<DirectOutput>(path, ConnectTo(path, target));
    case OutputKind::kOpenAsIs:
    case OutputKind::kDescriptor:
      return std::make_unique<DirectOutput>(path, OpenAsIs(path, target));
  }
  Fail(path, "cannot write", EINVAL);
}

}  // namespace pelkam::convert
