#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "exit_status.h"
#include "removal_on_signal.h"

namespace pelkam::convert {

namespace {

std::string Reason(int error) { return std::strerror(error); }

void WriteAll(int fd, const uint8_t* data, size_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      throw Failure(ExitStatus::kOutput, name + ": cannot write: " + Reason(errno));
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
}

// The mode a newly created file gets, so that the replacement is no more
// private than `path` (or than a file the shell would create).
mode_t ModeFor(const std::string& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

InputFile::InputFile(const std::string& path)
    : name_(path == "-" ? kStdinName : path), fd_(STDIN_FILENO), owned_(false) {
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

ReplacingOutputFile::ReplacingOutputFile(std::string path) : path_(std::move(path)) {
  const std::filesystem::path target(path_);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string pattern =
      (folder / ("." + target.filename().string() + ".charset-convert-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const mode_t mode = ModeFor(path_);
  {
    const SignalsHeld held;
    // mkstemp opens with O_EXCL, so the name is ours alone.
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) Fail("cannot create a file beside it", errno);
    temporary_ = name.data();
    RemoveOnSignal(temporary_);
  }
  if (::fchmod(fd_, mode) != 0) {
    const int error = errno;
    // The destructor does not run for a constructor that throws.
    ::close(fd_);
    ::unlink(temporary_.c_str());
    ForgetOnSignal();
    Fail("cannot set the mode of " + temporary_, error);
  }
}

ReplacingOutputFile::~ReplacingOutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    ForgetOnSignal();
  }
}

void ReplacingOutputFile::Write(const uint8_t* data, size_t size) {
  WriteAll(fd_, data, size, path_);
}

void ReplacingOutputFile::Commit() {
  // fsync first: after a crash the rename must not leave an empty file.
  if (::fsync(fd_) != 0) Fail("cannot write", errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail("cannot write", errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) Fail("cannot replace", errno);
  ForgetOnSignal();
  temporary_.clear();
}

void ReplacingOutputFile::Fail(const std::string& what, int error) const {
  throw Failure(ExitStatus::kOutput, path_ + ": " + what + ": " + Reason(error));
}

void CloseStandardOutput() {
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
    throw Failure(ExitStatus::kOutput,
                  std::string(kStdoutName) + ": cannot write: " + Reason(errno));
  }
}

}  // namespace pelkam::convert
