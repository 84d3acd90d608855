// SPDX-License-Identifier: MIT
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exit_status.h"
#include "quoting.h"

namespace pelkam::convert {

namespace {

// Wraps POSIX descriptors as the converter's byte source and sink, turning a failed open, read or
// write into a Failure with the input or output status. Reads and writes interrupted by a signal
// are repeated, so callers see only data, the end of input or an exception. InputFile closes only
// what it opened itself; DescriptorSink hands its bytes to WriteAll and leaves its descriptor
// open.
std::string Reason(int error) { return std::strerror(error); }

}  // namespace

std::optional<FileIdentity> RegularFileOn(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

std::optional<FileIdentity> RegularFileAt(const std::string& path) {
  if (path == "-") return RegularFileOn(STDIN_FILENO);
  struct stat status {};
  // stat() follows links, so a symbolic link and its target give the same identity.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

void OpenClosedStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    // Going upwards from 0 matters: with 0 and 2 closed, open() fills 0 first and then lands on 2.
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    // The lowest free descriptor, which is this one; anything else (no
    // null device) is moved there or given up.
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void WriteAll(int fd, const uint8_t* data, size_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      throw Failure(ExitStatus::kOutput, name + ": cannot write: " + Reason(errno));
    }
    // After a short write of 3 out of 10 bytes, the next turn writes the remaining 7.
    data += done;
    size -= static_cast<size_t>(done);
  }
}

InputFile::InputFile(const std::string& path)
    : name_(path == "-" ? kStdinName : QuotedName(path)), fd_(STDIN_FILENO), owned_(false) {
  if (path == "-") return;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw Failure(ExitStatus::kInput, name_ + ": cannot open: " + Reason(errno));
  owned_ = true;
}

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

size_t InputFile::Read(uint8_t* data, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_, data, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) {
      throw Failure(ExitStatus::kInput, name_ + ": cannot read: " + Reason(errno));
    }
  }
}

void DescriptorSink::Write(const uint8_t* data, size_t size) { WriteAll(fd_, data, size, name_); }

void CloseStandardOutput() {
  // EINTR is let pass without a retry: Linux has already released the descriptor by then.
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
    throw Failure(ExitStatus::kOutput,
                  std::string(kStdoutName) + ": cannot write: " + Reason(errno));
  }
}

}  // namespace pelkam::convert
