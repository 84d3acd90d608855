// Files as byte sources and sinks, and an output file that appears whole
// or not at all.
#ifndef PELKAM_CHARSET_CONVERT_FILE_IO_H
#define PELKAM_CHARSET_CONVERT_FILE_IO_H

#include <string>

#include "byte_stream.h"

namespace pelkam::convert {

inline constexpr char kStdinName[] = "<stdin>";
inline constexpr char kStdoutName[] = "<stdout>";

// An input file, or standard input for "-". Failures are ExitStatus::kInput.
class InputFile : public ByteSource {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The name messages use: the path, or <stdin>.
  const std::string& name() const { return name_; }
  size_t Read(uint8_t* data, size_t size) override;

 private:
  std::string name_;
  int fd_;
  bool owned_;
};

// Writes to a descriptor it does not own. Failures are ExitStatus::kOutput.
class DescriptorSink : public ByteSink {
 public:
  DescriptorSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  void Write(const uint8_t* data, size_t size) override;

 private:
  int fd_;
  std::string name_;
};

// Writes to a new file beside `path` (same folder, so the rename cannot
// cross file systems) that replaces `path` on Commit(). Destroyed without
// Commit(), it removes its file and `path` stays as it was.
class ReplacingOutputFile : public ByteSink {
 public:
  explicit ReplacingOutputFile(std::string path);
  ~ReplacingOutputFile() override;
  ReplacingOutputFile(const ReplacingOutputFile&) = delete;
  ReplacingOutputFile& operator=(const ReplacingOutputFile&) = delete;

  void Write(const uint8_t* data, size_t size) override;
  // Flushes the file to disk and renames it over `path`.
  void Commit();

 private:
  [[noreturn]] void Fail(const std::string& what, int error) const;

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
};

// Closes standard output and reports what close() found (a late write error).
void CloseStandardOutput();

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_FILE_IO_H
