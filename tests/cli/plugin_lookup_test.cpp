// SPDX-License-Identifier: MIT
// Where the plug-ins come from when the program cannot see its own path,
// and what a plug-in built for another machine says.
#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "cli_fixture.h"
#include "cli_paths.h"

namespace pelkam::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr const char* kPluginFiles[] = {"charset_utf_16.so", "charset_utf_16be.so",
                                        "charset_utf_16le.so"};

void CopyPlugins(const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
  for (const char* file : kPluginFiles) {
    std::filesystem::copy_file(std::filesystem::path(PELKAM_PLUGIN_DIR) / file, to / file);
  }
}

// This program's machine and the other one, as ELF and the message name them.
struct Machines {
  uint16_t foreign;
  const char* foreignName;
  const char* ownName;
};
constexpr Machines kMachines = PELKAM_EXPECTED_MACHINE == EM_X86_64
                                   ? Machines{EM_AARCH64, "aarch64", "x86_64"}
                                   : Machines{EM_X86_64, "x86_64", "aarch64"};

// The header of a 64-bit little-endian shared object for `machine`, and no
// more: enough for any loader to look at and turn away.
Bytes ElfHeaderFor(uint16_t machine) {
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = machine;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
  return Bytes(bytes, bytes + sizeof(header));
}

class CliPluginLookup : public CliTest {};

TEST_F(CliPluginLookup, PluginOfAnotherMachineSaysSo) {
  const std::filesystem::path plugins = Scratch("plugins");
  CopyPlugins(plugins);
  const std::filesystem::path file = plugins / "charset_utf_16le.so";
  const std::string expected = "charset-convert: " + file.string() + ": built for " +
                               kMachines.foreignName + ", this program is " + kMachines.ownName +
                               "\n";

  std::filesystem::remove(file);
  WriteFileBytes(file, ElfHeaderFor(kMachines.foreign));
  ProgramRun run = RunCli({"--plugins", plugins, "-f", "UTF-8", "-t", "UTF-16LE"}, "", Hex("41"));
  EXPECT_EQ(run.err, expected);
  EXPECT_EQ(run.status, 3);

  if (std::string(kCliForeignPlugin).empty()) {
    GTEST_SKIP() << "no compiler for " << kMachines.foreignName
                 << ": only the made-up header was tried";
  }
  std::filesystem::remove(file);
  std::filesystem::copy_file(kCliForeignPlugin, file);
  run = RunCli({"--plugins", plugins, "-f", "UTF-8", "-t", "UTF-16LE"}, "", Hex("41"));
  EXPECT_EQ(run.err, expected);
  EXPECT_EQ(run.status, 3);
}

// -l loads each plug-in: one of another machine is no plug-in to use.
TEST_F(CliPluginLookup, ListMarksPluginsThatCannotBeUsed) {
  const std::filesystem::path plugins = Scratch("plugins");
  CopyPlugins(plugins);
  std::filesystem::remove(plugins / "charset_utf_16le.so");
  WriteFileBytes(plugins / "charset_utf_16le.so", ElfHeaderFor(kMachines.foreign));
  std::filesystem::remove(plugins / "charset_utf_16be.so");
  const ProgramRun run = RunCli({"--plugins", plugins, "-l"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string list(run.out.begin(), run.out.end());
  EXPECT_TRUE(Contains(list, "UTF-16LE   " + (plugins / "charset_utf_16le.so").string() +
                                 "  (not usable: built for " + kMachines.foreignName +
                                 ", this program is " + kMachines.ownName + ")\n"))
      << list;
  EXPECT_TRUE(Contains(list, (plugins / "charset_utf_16be.so").string() + "  (missing)\n")) << list;
  EXPECT_TRUE(Contains(list, (plugins / "charset_utf_16.so").string() + "  (reading also uses"))
      << list;
}

// A folder that is a regular file is "Not a directory", as stat says.
TEST_F(CliPluginLookup, PluginFolderThatIsAFile) {
  WriteFileBytes(Scratch("file"), Hex("41"));
  const ProgramRun run =
      RunCli({"--plugins", Scratch("file"), "-f", "UTF-8", "-t", "UTF-16LE"}, "", Hex("41"));
  EXPECT_EQ(run.err, "charset-convert: " + (Scratch("file") / "charset_utf_16le.so").string() +
                         ": cannot load plug-in: Not a directory\n");
  EXPECT_EQ(run.status, 3);
}

// An empty folder would make each plug-in a name in the current folder.
TEST_F(CliPluginLookup, EmptyPluginFolderIsAUsageError) {
  const ProgramRun run = RunCli({"--plugins", "", "-f", "UTF-8", "-t", "UTF-16LE"}, "", Hex("41"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("charset-convert: option --plugins needs a folder\n", 0), 0) << run.err;
  EXPECT_EQ(run.out, Bytes());
}

// With /proc/self/exe unreadable (a private mount namespace shows a /proc
// without it), the program never looks beside the current folder: it uses
// the install folder or asks for --plugins.
class CliWithoutOwnPath : public CliTest {
 protected:
  // Runs the program in a namespace where /proc/self lacks exe and the
  // install folder is empty ("none") or holds the plug-ins ("installed"),
  // from a current folder with plug-ins where ../lib would find them.
  ProgramRun RunHidden(const std::string& installMode, std::vector<std::string> args) {
    const std::filesystem::path script = Scratch("hide.sh");
    WriteFileText(script, R"sh(set -e
dir=$1; mode=$2; install=$3; plugins=$4; shift 4
mkdir -p "$dir/realproc"
mount -t proc proc "$dir/realproc"
# Over any copy installed on this machine, in this namespace only.
if [ -d "$install" ]; then
  mount -t tmpfs none "$install"
elif [ "$mode" = installed ]; then
  # Over the nearest folder that exists, so the made one appears nowhere else.
  above=$(dirname "$install")
  while [ ! -d "$above" ]; do above=$(dirname "$above"); done
  mount -t tmpfs none "$above"
  mkdir -p "$install"
fi
if [ "$mode" = installed ]; then cp "$plugins"/*.so "$install"; fi
# A /proc whose self is this process's own entries, less exe; the
# sanitizers read the rest.
mount -t tmpfs none /proc
mkdir /proc/self
for entry in "$dir/realproc/$$"/*; do ln -s "$entry" /proc/self/; done
rm /proc/self/exe
ln -s self "/proc/$$"
cd "$dir/work/bin"
exec "$@"
)sh");
    const std::filesystem::path bin = Scratch("work/bin");
    std::filesystem::create_directories(bin);
    CopyPlugins((bin / kCliPluginRelativeDir).lexically_normal());
    CopyPlugins(Scratch("work/plugins"));
    args.insert(args.begin(), {"-f", "UTF-8", "-t", "UTF-16BE"});
    return RunProgram(Program(), args, Hex("41"), StdoutTo::kCapture, {},
                      {"unshare", "--mount", "--propagation", "private", "sh", script,
                       Scratch("").string(), installMode, kCliPluginInstallDir, PELKAM_PLUGIN_DIR});
  }

  void WriteFileText(const std::filesystem::path& path, const std::string& text) {
    WriteFileBytes(path, Bytes(text.begin(), text.end()));
  }

  void SetUp() override {
    CliTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    const std::filesystem::path install(kCliPluginInstallDir);
    // The folder hidden or made must not be one the run itself needs.
    std::filesystem::path hidden = install;
    while (!std::filesystem::exists(hidden)) hidden = hidden.parent_path();
    for (const std::filesystem::path& needed :
         {Program(), std::filesystem::path(PELKAM_PLUGIN_DIR), Scratch("")}) {
      const std::string prefix = hidden.string() + "/";
      if (needed.string().rfind(prefix, 0) == 0) {
        GTEST_SKIP() << needed << " lies in the install folder that the test hides";
      }
    }
    // A tree configured for /usr (a package build) would hide the system's
    // library folder, and every program in the namespace with it.
    if (std::distance(hidden.begin(), hidden.end()) < 4 ||
        std::filesystem::exists(hidden / "libc.so.6")) {
      GTEST_SKIP() << "hiding " << hidden << " would hide too much";
    }
    const ProgramRun probe =
        RunProgram("/bin/true", {}, {}, StdoutTo::kCapture, {}, {"unshare", "--mount", "true"});
    if (probe.status != 0) GTEST_SKIP() << "no private mount namespace here: " << probe.err;
  }
};

TEST_F(CliWithoutOwnPath, AsksForPluginsRatherThanLookingHere) {
  const ProgramRun run = RunHidden("none", {});
  EXPECT_EQ(run.status, 3) << run.err;
  const std::filesystem::path install(kCliPluginInstallDir);
  EXPECT_TRUE(Contains(run.err, install.string())) << run.err;
  if (std::filesystem::exists(install)) {
    // Found in this namespace, empty.
    EXPECT_TRUE(Contains(run.err, "charset_utf_16be.so: cannot load plug-in")) << run.err;
  } else {
    EXPECT_TRUE(Contains(run.err, "charset-convert: cannot find the plug-ins: /proc/self/exe: "))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "name their folder with --plugins DIR")) << run.err;
  }
  EXPECT_EQ(run.out, Bytes());
}

TEST_F(CliWithoutOwnPath, UsesTheInstallFolder) {
  const ProgramRun run = RunHidden("installed", {});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, Hex("0041"));
}

TEST_F(CliWithoutOwnPath, UsesPluginsWhenGiven) {
  const ProgramRun run = RunHidden("none", {"--plugins", Scratch("work/plugins")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, Hex("0041"));
}

}  // namespace
}  // namespace pelkam::test
