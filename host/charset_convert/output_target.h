// SPDX-License-Identifier: MIT
// Where an OUTPUT path really leads, decided before anything is written:
// through its symbolic links to a file to replace or create, or to
// something (a device, a FIFO, a socket, a descriptor) to write to as it is.
#ifndef PELKAM_CHARSET_CONVERT_OUTPUT_TARGET_H
#define PELKAM_CHARSET_CONVERT_OUTPUT_TARGET_H

#include <sys/stat.h>

#include <string>

namespace pelkam::convert {

enum class OutputKind {
  kNewFile,      // nothing there yet: created
  kRegularFile,  // replaced whole at the end
  kOpenAsIs,     // a device or FIFO: opened and written directly
  kSocket,       // a local socket: connected to and written directly
  kDescriptor,   // reached through /proc (/dev/stdout, /dev/fd/N): opened as the kernel leads
};

struct OutputTarget {
  OutputKind kind = OutputKind::kNewFile;
  // The last link's target (the path itself when it is no link), split into
  // its folder and its name in that folder.
  std::string folder;
  std::string name;
  struct stat status {};  // of that file, unless kNewFile
};

// Where the kernel says whether links in sticky world-writable folders are
// protected.
inline constexpr char kProtectedSymlinksSetting[] = "/proc/sys/fs/protected_symlinks";

// Follows `path`'s symbolic links (at most 40, as the kernel does) to the
// file they end at, under the kernel's rule for links in sticky
// world-writable folders (kProtectedSymlinksSetting). Throws Failure
// (ExitStatus::kOutput) naming `path` for a folder, a loop, a link that
// cannot be read or may not be followed, or a descriptor that is not open.
OutputTarget FindOutputTarget(const std::string& path);

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_OUTPUT_TARGET_H
