// SPDX-License-Identifier: MIT
// Files and descriptors as byte sources and sinks.
#ifndef PELKAM_CHARSET_CONVERT_FILE_IO_H
#define PELKAM_CHARSET_CONVERT_FILE_IO_H

#include <sys/types.h>

#include <optional>
#include <string>

#include "byte_stream.h"

namespace pelkam::convert {

inline constexpr char kStdinName[] = "<stdin>";
inline constexpr char kStdoutName[] = "<stdout>";

// A file as the kernel knows it, whatever its names.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file open on `fd`; nullopt for anything else.
std::optional<FileIdentity> RegularFileOn(int fd);
// The same of the regular file at `path` (standard input's for "-").
std::optional<FileIdentity> RegularFileAt(const std::string& path);

// Descriptors 0, 1 and 2 that are closed are opened on the null device, so
// that no file the program opens takes their place and gets its messages.
// Each is opened the other way round (standard input for writing, the
// others for reading), so that using one still fails as on a closed one.
void OpenClosedStandardDescriptors();

// An input file, or standard input for "-". Failures are ExitStatus::kInput.
class InputFile : public ByteSource {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The name messages use: the path, or <stdin>.
  const std::string& name() const { return name_; }
  int fd() const { return fd_; }
  size_t Read(uint8_t* data, size_t size) override;

 private:
  std::string name_;
  int fd_;
  bool owned_;
};

// Writes all `size` bytes to `fd`, through short writes and interruptions.
// Throws Failure (ExitStatus::kOutput) naming `name`.
void WriteAll(int fd, const uint8_t* data, size_t size, const std::string& name);

// Writes to a descriptor it does not own. Failures are ExitStatus::kOutput.
class DescriptorSink : public ByteSink {
 public:
  DescriptorSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  void Write(const uint8_t* data, size_t size) override;

 private:
  int fd_;
  std::string name_;
};

// Closes standard output and reports what close() found (a late write error).
void CloseStandardOutput();

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_FILE_IO_H
