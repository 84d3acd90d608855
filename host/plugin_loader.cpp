// SPDX-License-Identifier: MIT
#include "plugin_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

namespace pelkam::host {

namespace {

// This program's own machine, as ELF headers name it.
#if defined(__x86_64__)
constexpr uint16_t kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kThisMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kThisMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kThisMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kThisMachine = EM_RISCV;
#else
constexpr uint16_t kThisMachine = EM_NONE;
#endif

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case EM_X86_64:
      return "x86_64";
    case EM_AARCH64:
      return "aarch64";
    case EM_386:
      return "i386";
    case EM_ARM:
      return "arm";
    case EM_RISCV:
      return "riscv";
    case EM_PPC64:
      return "ppc64";
    case EM_S390:
      return "s390x";
  }
  return "ELF machine " + std::to_string(machine);
}

// The machine an ELF file was built for, read from its header (e_machine,
// in the file's own byte order); nullopt for anything that is not ELF.
std::optional<uint16_t> ElfMachine(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  unsigned char header[EI_NIDENT + 4] = {};
  if (!stream.read(reinterpret_cast<char*>(header), sizeof(header))) return std::nullopt;
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return std::nullopt;
  const unsigned char* machine = header + EI_NIDENT + 2;  // after e_type
  if (header[EI_DATA] == ELFDATA2MSB) return static_cast<uint16_t>(machine[0] << 8 | machine[1]);
  return static_cast<uint16_t>(machine[1] << 8 | machine[0]);
}

}  // namespace

std::string CharsetToken(std::string_view charset) {
  std::string token(charset);
  std::replace(token.begin(), token.end(), '-', '_');
  return token;
}

std::string ExportName(std::string_view charset, Direction direction) {
  return "Pelkam_Charset_" + CharsetToken(charset) +
         (direction == Direction::ToUtf8 ? "_ToUTF8" : "_FromUTF8");
}

std::string PluginFileName(std::string_view charset) {
  std::string name = "charset_" + CharsetToken(charset) + ".so";
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

CharsetPlugin CharsetPlugin::Open(const std::filesystem::path& file, std::string_view charset) {
  // dlopen's own message for a missing file is terse and, for a bare name,
  // would come from a search of the library path: look first.
  // stat's own reason: a DIR that is a regular file is "Not a directory".
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    throw PluginError(file, std::string("cannot load plug-in: ") + std::strerror(errno));
  }
  // A path with a slash keeps dlopen from searching elsewhere.
  const std::filesystem::path path = file.has_parent_path() ? file : "." / file;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    // For a file of another machine the loader's reason can be a bare
    // "No such file or directory", which misleads.
    if (const auto machine = ElfMachine(file); machine && *machine != kThisMachine) {
      throw PluginError(file, "built for " + MachineName(*machine) + ", this program is " +
                                  MachineName(kThisMachine));
    }
    throw PluginError(file, std::string("not a loadable plug-in: ") +
                                (reason != nullptr ? reason : "unknown error"));
  }
  CharsetPlugin plugin(file, std::string(charset), handle);
  plugin.toUtf8_ = plugin.Resolve(Direction::ToUtf8);
  plugin.fromUtf8_ = plugin.Resolve(Direction::FromUtf8);
  return plugin;
}

CharsetPlugin::CharsetPlugin(std::filesystem::path file, std::string charset, void* handle)
    : file_(std::move(file)), charset_(std::move(charset)), handle_(handle) {}

CharsetPlugin::CharsetPlugin(CharsetPlugin&& other) noexcept
    : file_(std::move(other.file_)),
      charset_(std::move(other.charset_)),
      handle_(std::exchange(other.handle_, nullptr)),
      toUtf8_(std::exchange(other.toUtf8_, nullptr)),
      fromUtf8_(std::exchange(other.fromUtf8_, nullptr)) {}

CharsetPlugin& CharsetPlugin::operator=(CharsetPlugin&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    file_ = std::move(other.file_);
    charset_ = std::move(other.charset_);
    handle_ = std::exchange(other.handle_, nullptr);
    toUtf8_ = std::exchange(other.toUtf8_, nullptr);
    fromUtf8_ = std::exchange(other.fromUtf8_, nullptr);
  }
  return *this;
}

CharsetPlugin::~CharsetPlugin() {
  if (handle_ != nullptr) dlclose(handle_);
}

Pelkam_Charset_ConversionFunction* CharsetPlugin::Resolve(Direction direction) const {
  const std::string name = ExportName(charset_, direction);
  dlerror();
  void* symbol = dlsym(handle_, name.c_str());
  if (symbol == nullptr) {
    throw PluginError(file_, "missing export '" + name + "'");
  }
  return reinterpret_cast<Pelkam_Charset_ConversionFunction*>(symbol);
}

}  // namespace pelkam::host
