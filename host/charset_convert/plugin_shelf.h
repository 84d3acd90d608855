// SPDX-License-Identifier: MIT
// Finds the plug-ins and loads each once.
#ifndef PELKAM_CHARSET_CONVERT_PLUGIN_SHELF_H
#define PELKAM_CHARSET_CONVERT_PLUGIN_SHELF_H

#include <filesystem>
#include <map>
#include <string>

#include "charsets.h"
#include "plugin_loader.h"

namespace pelkam::convert {

// The plug-in folder beside the running program: the install folder
// (PELKAM_PLUGIN_RELATIVE_DIR from the program's folder) when it exists,
// else a build tree's plugins/ folder (../plugins), else the install folder
// anyway, so that the error names where the plug-ins belong. Where the
// program cannot tell its own folder (no /proc), the install folder given
// at build time (PELKAM_PLUGIN_INSTALL_DIR) if it exists; else it throws
// Failure (ExitStatus::kPlugin) asking for --plugins.
std::filesystem::path DefaultPluginDir();

class PluginShelf {
 public:
  explicit PluginShelf(std::filesystem::path dir) : dir_(std::move(dir)) {}

  std::filesystem::path FileOf(Charset charset) const;

  // Why the plug-in `file` of `charset` cannot be used, or "" if it can:
  // it is loaded to find out.
  static std::string ProblemWith(const std::filesystem::path& file, Charset charset);

  // Loads the plug-in of `charset` (not UTF-8) on first use. Throws Failure
  // (ExitStatus::kPlugin).
  const host::CharsetPlugin& Plugin(Charset charset);

 private:
  std::filesystem::path dir_;
  std::map<Charset, host::CharsetPlugin> loaded_;
};

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_PLUGIN_SHELF_H
