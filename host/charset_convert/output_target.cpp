// SPDX-License-Identifier: MIT
#include "output_target.h"

#include <limits.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "exit_status.h"
#include "quoting.h"

namespace pelkam::convert {

namespace {

constexpr int kMaxLinks = 40;

[[noreturn]] void Fail(const std::string& path, int error) {
  throw Failure(ExitStatus::kOutput, QuotedName(path) + ": cannot write: " + std::strerror(error));
}

// A link in /proc leads to an open file, not to a path: the kernel follows
// it, while its text ("pipe:[1234]", "/x (deleted)") may name nothing.
bool InProc(const std::filesystem::path& folder) {
  struct statfs status {};
  return ::statfs(folder.empty() ? "." : folder.c_str(), &status) == 0 &&
         status.f_type == PROC_SUPER_MAGIC;
}

std::string ReadLink(const std::string& path) {
  std::vector<char> text(PATH_MAX + 1);
  const ssize_t size = ::readlink(path.c_str(), text.data(), text.size());
  if (size < 0) Fail(path, errno);
  if (static_cast<size_t>(size) == text.size()) Fail(path, ENAMETOOLONG);
  return std::string(text.data(), static_cast<size_t>(size));
}

// fs.protected_symlinks: whether the kernel refuses to follow a link in a
// sticky world-writable folder for anyone but the link's owner and the
// folder's. Unreadable (no /proc), the rule is taken to hold, as it does
// by default.
bool LinksProtected() {
  std::ifstream setting(kProtectedSymlinksSetting);
  int value = 1;
  if (!(setting >> value)) return true;
  return value != 0;
}

// The kernel's rule for following the link `link` (whose status is
// `status`): since the program follows OUTPUT's links itself, to put the
// temporary file beside the file they lead to, it applies the rule itself.
void CheckMayFollow(const std::string& path, const std::filesystem::path& link,
                    const struct stat& status) {
  if (status.st_uid == ::geteuid()) return;
  struct stat folder {};
  const std::filesystem::path parent = link.has_parent_path() ? link.parent_path() : ".";
  if (::stat(parent.c_str(), &folder) != 0) Fail(path, errno);
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if ((folder.st_mode & kShared) != kShared) return;
  if (folder.st_uid == status.st_uid) return;
  if (LinksProtected()) Fail(path, EACCES);
}

OutputKind KindOf(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return OutputKind::kRegularFile;
  if (S_ISSOCK(status.st_mode)) return OutputKind::kSocket;
  return OutputKind::kOpenAsIs;
}

}  // namespace

OutputTarget FindOutputTarget(const std::string& path) {
  if (path.empty()) Fail(path, ENOENT);
  std::filesystem::path current(path);
  OutputTarget target;
  for (int links = 0;; ++links) {
    if (::lstat(current.c_str(), &target.status) != 0) {
      if (errno != ENOENT) Fail(path, errno);
      // /dev/fd/9 or /proc/self/fd/9 with no descriptor 9: nothing can be
      // made there.
      if (InProc(current.parent_path())) Fail(path, EBADF);
      target.kind = OutputKind::kNewFile;
      break;
    }
    if (S_ISDIR(target.status.st_mode)) Fail(path, EISDIR);
    if (!S_ISLNK(target.status.st_mode)) {
      target.kind = KindOf(target.status);
      break;
    }
    if (links == kMaxLinks) Fail(path, ELOOP);
    CheckMayFollow(path, current, target.status);
    if (InProc(current.parent_path())) {
      target.kind = OutputKind::kDescriptor;
      if (::stat(path.c_str(), &target.status) != 0) Fail(path, errno);
      if (S_ISDIR(target.status.st_mode)) Fail(path, EISDIR);
      target.folder.clear();
      target.name = path;
      return target;
    }
    const std::filesystem::path next(ReadLink(current));
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  // "out/" or "." name a folder, never a file to create.
  const std::string name = current.filename().string();
  if (name.empty() || name == "." || name == "..") Fail(path, EISDIR);
  target.folder = current.has_parent_path() ? current.parent_path().string() : ".";
  target.name = name;
  return target;
}

}  // namespace pelkam::convert
