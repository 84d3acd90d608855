// SPDX-License-Identifier: MIT
// A regular file that is replaced whole, or created, only once everything
// was written: the text goes into a temporary file in the same folder (so
// the rename cannot cross file systems), which takes the old file's name at
// the end.
#ifndef PELKAM_CHARSET_CONVERT_REPLACING_OUTPUT_H
#define PELKAM_CHARSET_CONVERT_REPLACING_OUTPUT_H

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "extended_attributes.h"
#include "output_file.h"

namespace pelkam::convert {

enum class TemporaryKind {
  // Unnamed (O_TMPFILE) where the file system allows it: nothing to leave
  // behind, whatever ends the program. Named otherwise.
  kUnnamedWherePossible,
  // Always named, removed on every signal that can be caught.
  kNamed,
};

class ReplacingOutputFile : public OutputFile {
 public:
  // Replaces `name` in `folder` (`existing` its status, or nullopt for a new
  // file). `path` is what messages call it (quoted where it must be).
  ReplacingOutputFile(std::string path, const std::string& folder, std::string name,
                      const std::optional<struct stat>& existing,
                      TemporaryKind kind = TemporaryKind::kUnnamedWherePossible);
  ~ReplacingOutputFile() override;
  ReplacingOutputFile(const ReplacingOutputFile&) = delete;
  ReplacingOutputFile& operator=(const ReplacingOutputFile&) = delete;

  void Write(const uint8_t* data, size_t size) override;
  // Flushes the file to disk, names it and renames it over the old file.
  void Finish() override;

  // Whether the text goes to an unnamed file (for tests of the fallback).
  bool unnamed() const { return temporary_.empty(); }

 private:
  [[noreturn]] void Fail(const std::string& what, int error);
  static std::string Description(const std::string& attribute);
  // The mode and kept attributes of the open file `fd`, for this one to end with.
  void TakeAttributesOf(int fd);
  // Gives this file the mode and attributes it is to end with, if still due.
  void ApplyAttributes();
  void CreateNamed(mode_t mode);
  void NameUnnamed();
  void Discard();

  std::string path_;
  std::string name_;
  bool existing_;
  int folder_ = -1;
  int fd_ = -1;
  std::string temporary_;  // the named temporary file's name, while there is one
  // What the file is to end with, while not yet given to it: the replaced
  // file's permission bits and attributes, or a named new file's own.
  std::optional<mode_t> mode_;
  std::vector<ExtendedAttribute> attributes_;
};

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_REPLACING_OUTPUT_H
