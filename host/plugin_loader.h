// SPDX-License-Identifier: MIT
// A small stand-in for the platform's charset host: loads a charset plug-in
// with dlopen and resolves its two conversion functions by name.
#ifndef PELKAM_HOST_PLUGIN_LOADER_H
#define PELKAM_HOST_PLUGIN_LOADER_H

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pelkam/charset.h"

namespace pelkam::host {

// A plug-in that could not be loaded or lacks an export. The message names
// the file and, where one is missing, the symbol.
class PluginError : public std::runtime_error {
 public:
  PluginError(const std::filesystem::path& file, const std::string& reason)
      : std::runtime_error(file.string() + ": " + reason), file_(file), reason_(reason) {}
  const std::filesystem::path& file() const { return file_; }
  // What is wrong, without the file's name.
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path file_;
  std::string reason_;
};

enum class Direction { ToUtf8, FromUtf8 };

// The charset as the export names spell it: "UTF-16BE" -> "UTF_16BE".
std::string CharsetToken(std::string_view charset);

// "Pelkam_Charset_UTF_16BE_ToUTF8" and so on.
std::string ExportName(std::string_view charset, Direction direction);

// "charset_utf_16be.so" for "UTF-16BE".
std::string PluginFileName(std::string_view charset);

class CharsetPlugin {
 public:
  // Loads `file` and resolves the two exports of `charset` (for example
  // "UTF-16LE"). Throws PluginError.
  static CharsetPlugin Open(const std::filesystem::path& file, std::string_view charset);

  CharsetPlugin(CharsetPlugin&& other) noexcept;
  CharsetPlugin& operator=(CharsetPlugin&& other) noexcept;
  CharsetPlugin(const CharsetPlugin&) = delete;
  CharsetPlugin& operator=(const CharsetPlugin&) = delete;
  ~CharsetPlugin();

  const std::filesystem::path& file() const { return file_; }
  const std::string& charset() const { return charset_; }
  Pelkam_Charset_ConversionFunction* toUtf8() const { return toUtf8_; }
  Pelkam_Charset_ConversionFunction* fromUtf8() const { return fromUtf8_; }
  Pelkam_Charset_ConversionFunction* function(Direction direction) const {
    return direction == Direction::ToUtf8 ? toUtf8_ : fromUtf8_;
  }

 private:
  CharsetPlugin(std::filesystem::path file, std::string charset, void* handle);
  Pelkam_Charset_ConversionFunction* Resolve(Direction direction) const;

  std::filesystem::path file_;
  std::string charset_;
  void* handle_ = nullptr;
  Pelkam_Charset_ConversionFunction* toUtf8_ = nullptr;
  Pelkam_Charset_ConversionFunction* fromUtf8_ = nullptr;
};

}  // namespace pelkam::host

#endif  // PELKAM_HOST_PLUGIN_LOADER_H
