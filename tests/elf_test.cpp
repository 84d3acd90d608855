// SPDX-License-Identifier: MIT
// What the built plug-in files carry: the exports and nothing else, no
// imports, no start-up code, no writable data, and the hardening notes.
// PELKAM_ELF_PLUGIN_DIR names another folder of the same plug-ins to check,
// such as the stripped files of a package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "elf_file.h"

namespace pelkam::test {
namespace {

// Examines the plug-ins as ELF files, through their headers, sections, segments and dynamic table,
// without calling their functions. The list at the end supplies one Plugin per file, and every
// test runs once for each of them. The ElfTest fixture opens the file in the folder PluginDir
// chooses, and the tests only read from it, so they can run in any order.
struct Plugin {
  const char* file;
  const char* charset;
};
// GoogleTest finds this by argument type and shows the file name; otherwise it would print the raw
// bytes of the struct.
void PrintTo(const Plugin& p, std::ostream* os) { *os << p.file; }

std::filesystem::path PluginDir() {
  const char* dir = std::getenv("PELKAM_ELF_PLUGIN_DIR");
  // A variable that is set but empty counts as unset. The null test has to come first, as getenv
  // returns null for a missing variable.
  return dir != nullptr && *dir != '\0' ? dir : PELKAM_PLUGIN_DIR;
}

class ElfTest : public ::testing::TestWithParam<Plugin> {
 protected:
  // GoogleTest builds a new fixture for each test and sets the parameter beforehand, so GetParam
  // can be used in this initializer.
  ElfFile elf{PluginDir() / GetParam().file};
};

TEST_P(ElfTest, IsASharedObjectForTheTarget) {
  EXPECT_EQ(elf.header().e_type, ET_DYN);
  EXPECT_EQ(elf.header().e_machine, PELKAM_EXPECTED_MACHINE);
}

TEST_P(ElfTest, ExportsExactlyItsTwoFunctions) {
  // The charset is spelled with underscores because it is part of a C identifier, as in
  // Pelkam_Charset_UTF_16BE_ToUTF8.
  const std::string prefix = std::string("Pelkam_Charset_") + GetParam().charset;
  std::set<std::string> defined;
  std::set<std::string> undefined;
  for (const ElfSymbol& s : elf.dynamicSymbols()) {
    // An undefined dynamic symbol is an import. It is only collected, since the checks below
    // describe exports.
    if (!s.defined) {
      undefined.insert(s.name);
      continue;
    }
    defined.insert(s.name);
    EXPECT_EQ(s.type, STT_FUNC) << s.name;
    EXPECT_EQ(s.binding, STB_GLOBAL) << s.name;
    EXPECT_EQ(s.visibility, STV_DEFAULT) << s.name;
  }
  // Comparing whole sets makes a missing export fail as well as an extra one.
  EXPECT_EQ(defined, (std::set<std::string>{prefix + "_ToUTF8", prefix + "_FromUTF8"}));
  // The message is evaluated only on failure, when the set has a first element to name.
  EXPECT_TRUE(undefined.empty()) << "imports " << *undefined.begin();
  for (const char* versions : {".gnu.version", ".gnu.version_d", ".gnu.version_r"}) {
    EXPECT_EQ(elf.section(versions), nullptr) << versions;
  }
  EXPECT_FALSE(elf.hasDynamic(DT_VERSYM));
}

TEST_P(ElfTest, NeedsOnlyLibcAndHasNoSoname) {
  // The complete list is compared, so a second library fails, and so does dropping libc, even
  // though no symbol is imported from it.
  EXPECT_EQ(elf.needed(), std::vector<std::string>{"libc.so.6"});
  EXPECT_FALSE(elf.hasDynamic(DT_SONAME));
}

TEST_P(ElfTest, RunsNothingOnLoadOrUnload) {
  // Through these tags the loader finds code to run. Sections are checked separately below,
  // because the dynamic table and the section headers are separate records.
  for (int64_t tag : {DT_INIT, DT_FINI, DT_INIT_ARRAY, DT_FINI_ARRAY, DT_PREINIT_ARRAY}) {
    EXPECT_FALSE(elf.hasDynamic(tag)) << "dynamic tag " << tag;
  }
  for (const char* name :
       {".init", ".fini", ".init_array", ".fini_array", ".preinit_array", ".plt"}) {
    EXPECT_EQ(elf.section(name), nullptr) << name;
  }
}

// Writable sections are the linker's own (the dynamic table and the GOT, all
// behind RELRO); nothing of ours is data or bss, and nothing needs relocating.
TEST_P(ElfTest, HasNoWritableDataOrRelocations) {
  const std::set<std::string> linkerOwned = {".dynamic", ".got", ".got.plt"};
  for (const ElfSection& s : elf.sections()) {
    // Empty writable sections are let through, as they hold no data.
    if ((s.flags & SHF_WRITE) != 0 && s.size != 0) {
      EXPECT_TRUE(linkerOwned.contains(s.name)) << "writable section " << s.name;
    }
    EXPECT_FALSE(s.type == SHT_RELA && s.size != 0) << "relocations in " << s.name;
  }
  EXPECT_FALSE(elf.hasDynamic(DT_TEXTREL));
  // Text relocations can be announced by a tag of their own or by this flag, so both are checked.
  // A file without DT_FLAGS counts as having no flags set.
  EXPECT_EQ(elf.dynamicValue(DT_FLAGS).value_or(0) & DF_TEXTREL, 0u);
  for (const Elf64_Phdr& p : elf.segments()) {
    EXPECT_NE(p.p_type, static_cast<uint32_t>(PT_TLS));
    // No loaded segment may be both writable and executable.
    EXPECT_FALSE(p.p_type == PT_LOAD && (p.p_flags & PF_W) && (p.p_flags & PF_X));
  }
}

TEST_P(ElfTest, IsHardened) {
  const auto has = [&](uint32_t type) {
    return std::any_of(elf.segments().begin(), elf.segments().end(),
                       [&](const Elf64_Phdr& p) { return p.p_type == type; });
  };
  EXPECT_TRUE(has(PT_GNU_RELRO));
  // Immediate binding can be recorded in either flag word, and one of them is enough.
  const bool bindNow = (elf.dynamicValue(DT_FLAGS).value_or(0) & DF_BIND_NOW) != 0 ||
                       (elf.dynamicValue(DT_FLAGS_1).value_or(0) & DF_1_NOW) != 0;
  EXPECT_TRUE(bindNow) << "full RELRO needs BIND_NOW";
  // Must be an ASSERT: without this header the loop below would find nothing to check and pass.
  ASSERT_TRUE(has(PT_GNU_STACK));
  for (const Elf64_Phdr& p : elf.segments()) {
    if (p.p_type == PT_GNU_STACK) {
      EXPECT_EQ(p.p_flags & PF_X, 0u) << "executable stack";
    }
  }
#if PELKAM_EXPECTED_MACHINE == EM_AARCH64
  // Both bits must be set, while other bits in the property are ignored. A missing property reads
  // as 0 and fails.
  constexpr uint32_t kWanted =
      GNU_PROPERTY_AARCH64_FEATURE_1_BTI | GNU_PROPERTY_AARCH64_FEATURE_1_PAC;
  EXPECT_EQ(elf.gnuProperty(GNU_PROPERTY_AARCH64_FEATURE_1_AND).value_or(0) & kWanted, kWanted);
#else
  constexpr uint32_t kWanted = GNU_PROPERTY_X86_FEATURE_1_IBT | GNU_PROPERTY_X86_FEATURE_1_SHSTK;
  EXPECT_EQ(elf.gnuProperty(GNU_PROPERTY_X86_FEATURE_1_AND).value_or(0) & kWanted, kWanted);
#endif
}

INSTANTIATE_TEST_SUITE_P(Plugins, ElfTest,
                         ::testing::Values(Plugin{"charset_utf_16be.so", "UTF_16BE"},
                                           Plugin{"charset_utf_16le.so", "UTF_16LE"},
                                           Plugin{"charset_utf_16.so", "UTF_16"}),
                         [](const auto& info) {
                           // Test names should not contain underscores, so UTF_16BE becomes
                           // UTF16BE. The three names stay distinct, as GoogleTest requires.
                           std::string name = info.param.charset;
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

}  // namespace
}  // namespace pelkam::test
