#include "plugin_shelf.h"

#include <string>
#include <system_error>

#include "exit_status.h"

namespace pelkam::convert {

namespace {

bool IsDir(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

InputForm FormOf(Charset charset) {
  switch (charset) {
    case Charset::kUtf8:
      return InputForm::kUtf8;
    case Charset::kUtf16BE:
      return InputForm::kUtf16BE;
    case Charset::kUtf16:  // without a mark
    case Charset::kUtf16LE:
      return InputForm::kUtf16LE;
  }
  return InputForm::kUtf8;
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
                  "charset-convert: cannot find the plug-ins: /proc/self/exe: " + error.message() +
                      ", and " + installed.string() +
                      " does not exist; name their folder with --plugins DIR");
  }
  const std::filesystem::path program = exe.parent_path();
  std::filesystem::path installed = (program / PELKAM_PLUGIN_RELATIVE_DIR).lexically_normal();
  if (IsDir(installed)) return installed;
  std::filesystem::path buildTree = (program / ".." / "plugins").lexically_normal();
  if (IsDir(buildTree)) return buildTree;
  return installed;
}

std::filesystem::path PluginShelf::FileOf(Charset charset) const {
  return dir_ / host::PluginFileName(CanonicalName(charset));
}

const host::CharsetPlugin& PluginShelf::Plugin(Charset charset) {
  if (const auto found = loaded_.find(charset); found != loaded_.end()) return found->second;
  try {
    return loaded_
        .emplace(charset, host::CharsetPlugin::Open(FileOf(charset), CanonicalName(charset)))
        .first->second;
  } catch (const host::PluginError& error) {
    throw Failure(ExitStatus::kPlugin, error.what());
  }
}

Route PluginShelf::RouteFor(Charset from, Charset to) {
  const bool reading = to == Charset::kUtf8;
  const Charset other = reading ? from : to;
  const host::Direction direction = reading ? host::Direction::ToUtf8 : host::Direction::FromUtf8;
  const InputForm input = FormOf(from);
  const Stage stage{Plugin(other).function(direction), input};
  if (other != Charset::kUtf16) return Route{stage, stage, stage, false};

  // The UTF-16 plug-in sees each call's input as a text's start: only the
  // first call may read or write a mark, the fixed-order plug-ins carry on.
  const Stage little{Plugin(Charset::kUtf16LE).function(direction),
                     FormOf(reading ? Charset::kUtf16LE : from)};
  if (!reading) return Route{stage, little, little, false};
  const Stage big{Plugin(Charset::kUtf16BE).function(direction), InputForm::kUtf16BE};
  return Route{stage, little, big, true};
}

}  // namespace pelkam::convert
