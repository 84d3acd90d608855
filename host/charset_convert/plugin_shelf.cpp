// SPDX-License-Identifier: MIT
#include "plugin_shelf.h"

#include <string>
#include <system_error>

#include "exit_status.h"
#include "quoting.h"

namespace pelkam::convert {

namespace {

// Chooses the folder that plug-ins come from and opens a charset's plug-in when it is first asked
// for. Plugin() keeps what it opens in loaded_ and hands out references to it, while ProblemWith()
// opens a file only as a trial and keeps nothing. A host::PluginError ends here, as text from
// ProblemWith() or as a Failure from Plugin().
bool IsDir(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code form does not throw: a folder that is missing or cannot be examined counts as
  // absent.
  return std::filesystem::is_directory(path, error);
}

}  // namespace

std::filesystem::path DefaultPluginDir() {
  std::error_code error;
  // Never the current folder instead: plug-ins found relative to wherever
  // the program was started from would run whatever code lies there.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    std::filesystem::path installed(PELKAM_PLUGIN_INSTALL_DIR);
    if (IsDir(installed)) return installed;
    throw Failure(ExitStatus::kPlugin,
                  "cannot find the plug-ins: /proc/self/exe: " + error.message() + ", and " +
                      QuotedName(installed.string()) +
                      " does not exist; name their folder with --plugins DIR");
  }
  const std::filesystem::path program = exe.parent_path();
  std::filesystem::path installed = (program / PELKAM_PLUGIN_RELATIVE_DIR).lexically_normal();
  if (IsDir(installed)) return installed;
  // From /b/bin this gives /b/plugins, the ".." being folded by text alone.
  std::filesystem::path buildTree = (program / ".." / "plugins").lexically_normal();
  if (IsDir(buildTree)) return buildTree;
  return installed;
}

std::filesystem::path PluginShelf::FileOf(Charset charset) const {
  return dir_ / host::PluginFileName(CanonicalName(charset));
}

std::string PluginShelf::ProblemWith(const std::filesystem::path& file, Charset charset) {
  try {
    host::CharsetPlugin::Open(file, CanonicalName(charset));
  } catch (const host::PluginError& error) {
    return error.reason();
  }
  return "";
}

const host::CharsetPlugin& PluginShelf::Plugin(Charset charset) {
  if (const auto found = loaded_.find(charset); found != loaded_.end()) return found->second;
  try {
    // Open() runs before emplace(), so a failed load leaves no entry and the next call tries
    // again. Map nodes do not move, so references returned earlier outlast later loads.
    return loaded_
        .emplace(charset, host::CharsetPlugin::Open(FileOf(charset), CanonicalName(charset)))
        .first->second;
  } catch (const host::PluginError& error) {
    throw Failure(ExitStatus::kPlugin, QuotedName(error.file().string()) + ": " + error.reason());
  }
}

}  // namespace pelkam::convert
