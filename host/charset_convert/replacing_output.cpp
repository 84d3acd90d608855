// SPDX-License-Identifier: MIT
#include "replacing_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "exit_status.h"
#include "extended_attributes.h"
#include "file_io.h"
#include "quoting.h"
#include "removal_on_signal.h"

namespace pelkam::convert {

namespace {

// Short and of fixed length, so that it fits the file system's limit on a
// name (255 bytes) whatever OUTPUT's own name is.
std::string TemporaryName() {
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = ".charset-convert-";
  for (int i = 0; i < 8; ++i) name += kDigits[random() % 36];
  return name;
}

constexpr int kNameAttempts = 100;

// What openat(O_TMPFILE) says where the file system (or kernel) has no
// unnamed files.
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// What a new file is created with: the kernel takes the umask from it, or
// applies the folder's default access list instead, as for a shell's ">".
constexpr mode_t kNewFileMode = 0666;
// A named temporary file, while its text is incomplete: the owner's alone.
constexpr mode_t kWhileWritingMode = 0600;

// Running as root over someone else's file, the file stays theirs; a user
// who may not give a file away still keeps its group where it is theirs too.
void KeepOwner(int fd, const struct stat& existing) {
  if (::fchown(fd, existing.st_uid, existing.st_gid) == 0) return;
  if (::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) == 0) return;
}

// Gives the unnamed file `fd` the name `name` in `folder`: directly where
// the process may (CAP_DAC_READ_SEARCH, or a kernel that allows it for the
// file's opener), else through its /proc entry. 0 or an errno.
int LinkUnnamed(int fd, int folder, const std::string& name) {
  if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  const std::string entry = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, entry.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

}  // namespace

ReplacingOutputFile::ReplacingOutputFile(std::string path, const std::string& folder,
                                         std::string name,
                                         const std::optional<struct stat>& existing,
                                         TemporaryKind kind)
    : path_(QuotedName(path)), name_(std::move(name)), existing_(existing.has_value()) {
  folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) Fail("cannot create a file beside it", errno);
  // An existing file's attributes, read before anything is made: one that
  // cannot be carried over stops the run while the old file is untouched.
  if (existing) {
    // The permission bits only: a set-user-ID, set-group-ID or sticky bit
    // would give the new text powers nobody granted it.
    mode_ = existing->st_mode & 0777;
    KeptAttributes kept = KeptAttributesOf(folder + "/" + name_);
    if (kept.error != 0) Fail("cannot keep " + Description(kept.failedName), kept.error);
    attributes_ = std::move(kept.attributes);
  }
  const mode_t createMode = existing ? kWhileWritingMode : kNewFileMode;
  if (kind == TemporaryKind::kUnnamedWherePossible) {
    // Read and write: should it turn out that it cannot be named, it is copied.
    fd_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, createMode);
    if (fd_ < 0 && !NoUnnamedFiles(errno)) Fail("cannot create a file beside it", errno);
  }
  if (fd_ < 0) CreateNamed(createMode);
  if (existing) {
    KeepOwner(fd_, *existing);
    ApplyAttributes();
  } else if (!temporary_.empty()) {
    // A new file keeps what the kernel gave it, but a named one is the
    // owner's alone until its text is complete, so that nobody reads or
    // writes a half-done text through its name.
    TakeAttributesOf(fd_);
    if (::fchmod(fd_, kWhileWritingMode) != 0) {
      Fail("cannot set the mode of the file beside it", errno);
    }
  }
}

std::string ReplacingOutputFile::Description(const std::string& attribute) {
  if (attribute == kAccessAclAttribute) return AttributeDescription(attribute);
  return "its extended attribute " + QuotedName(attribute);
}

void ReplacingOutputFile::TakeAttributesOf(int fd) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) Fail("cannot create a file beside it", errno);
  mode_ = made.st_mode & 0777;
  KeptAttributes kept = KeptAttributesOf(fd);
  if (kept.error != 0) Fail("cannot keep " + Description(kept.failedName), kept.error);
  attributes_ = std::move(kept.attributes);
}

void ReplacingOutputFile::ApplyAttributes() {
  if (!mode_) return;
  // The access list goes last: setting the mode would rewrite its mask,
  // and the list sets the mode's group bits to that mask.
  for (const ExtendedAttribute& attribute : attributes_) {
    if (attribute.name == kAccessAclAttribute) continue;
    if (const int error = SetAttribute(fd_, attribute); error != 0) {
      Fail("cannot keep " + Description(attribute.name), error);
    }
  }
  if (::fchmod(fd_, *mode_) != 0) Fail("cannot set the mode of the file beside it", errno);
  for (const ExtendedAttribute& attribute : attributes_) {
    if (attribute.name != kAccessAclAttribute) continue;
    if (const int error = SetAttribute(fd_, attribute); error != 0) {
      Fail("cannot keep " + Description(attribute.name), error);
    }
  }
  mode_.reset();
  attributes_.clear();
}

ReplacingOutputFile::~ReplacingOutputFile() { Discard(); }

void ReplacingOutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    ::unlinkat(folder_, temporary_.c_str(), 0);
    ForgetOnSignal();
    temporary_.clear();
  }
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
}

void ReplacingOutputFile::CreateNamed(mode_t mode) {
  const SignalsHeld held;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TemporaryName();
    // O_EXCL: the name is ours alone, and no link someone left there is followed.
    fd_ = ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      temporary_ = name;
      RemoveOnSignal(folder_, temporary_);
      return;
    }
    if (errno != EEXIST) Fail("cannot create a file beside it", errno);
  }
  Fail("cannot create a file beside it", EEXIST);
}

void ReplacingOutputFile::NameUnnamed() {
  int error = 0;
  {
    const SignalsHeld held;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = TemporaryName();
      error = LinkUnnamed(fd_, folder_, name);
      if (error == 0) {
        temporary_ = name;
        RemoveOnSignal(folder_, temporary_);
        return;
      }
      if (error != EEXIST) break;
    }
  }
  // No way to name it (no /proc, no capability): copy it, and what it was
  // given, into a named one.
  const int unnamed = fd_;
  fd_ = -1;
  try {
    TakeAttributesOf(unnamed);
    CreateNamed(kWhileWritingMode);
  } catch (...) {
    ::close(unnamed);
    throw;
  }
  std::vector<uint8_t> buffer(size_t{1} << 16);
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(unnamed, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = errno;
      ::close(unnamed);
      if (got < 0) Fail("cannot write", error);
      break;
    }
    try {
      WriteAll(fd_, buffer.data(), static_cast<size_t>(got), path_);
    } catch (...) {
      ::close(unnamed);
      Discard();
      throw;
    }
    offset += got;
  }
  ApplyAttributes();
  if (::fsync(fd_) != 0) Fail("cannot write", errno);
}

void ReplacingOutputFile::Write(const uint8_t* data, size_t size) {
  WriteAll(fd_, data, size, path_);
}

void ReplacingOutputFile::Finish() {
  ApplyAttributes();
  // fsync first: after a crash the new name must not lead to an empty file.
  if (::fsync(fd_) != 0) Fail("cannot write", errno);
  if (temporary_.empty()) {
    // A new file can take its name at once, and never exists half-written.
    if (!existing_) {
      const int error = LinkUnnamed(fd_, folder_, name_);
      if (error == 0) {
        if (::close(std::exchange(fd_, -1)) != 0) {
          const int closeError = errno;
          ::unlinkat(folder_, name_.c_str(), 0);
          Fail("cannot write", closeError);
        }
        Discard();
        return;
      }
      // EEXIST: someone created it meanwhile, and it is replaced like any other.
    }
    NameUnnamed();
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) Fail("cannot write", errno);
  {
    const SignalsHeld held;
    if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
      Fail("cannot replace", errno);
    }
    ForgetOnSignal();
    temporary_.clear();
  }
  Discard();
}

void ReplacingOutputFile::Fail(const std::string& what, int error) {
  Discard();
  throw Failure(ExitStatus::kOutput, path_ + ": " + what + ": " + std::strerror(error));
}

}  // namespace pelkam::convert
