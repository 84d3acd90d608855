// SPDX-License-Identifier: MIT
// Just enough of an ELF64 reader to check what a built plug-in carries.
#ifndef PELKAM_TESTS_ELF_FILE_H
#define PELKAM_TESTS_ELF_FILE_H

#include <elf.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelkam::test {

struct ElfSymbol {
  std::string name;
  bool defined;
  unsigned type;        // STT_*
  unsigned binding;     // STB_*
  unsigned visibility;  // STV_*
};

struct ElfSection {
  std::string name;
  uint32_t type;
  uint64_t flags;
  uint64_t size;
};

class ElfFile {
 public:
  // Throws std::runtime_error naming the file and offset of what is wrong.
  explicit ElfFile(const std::filesystem::path& file);

  const Elf64_Ehdr& header() const { return header_; }
  const std::vector<ElfSection>& sections() const { return sections_; }
  const std::vector<Elf64_Phdr>& segments() const { return segments_; }
  const std::vector<ElfSymbol>& dynamicSymbols() const { return dynamicSymbols_; }
  const std::vector<Elf64_Dyn>& dynamic() const { return dynamic_; }
  std::vector<std::string> needed() const;
  bool hasDynamic(int64_t tag) const;
  std::optional<uint64_t> dynamicValue(int64_t tag) const;
  const ElfSection* section(const std::string& name) const;
  // The feature bits of GNU property `type` (for example
  // GNU_PROPERTY_AARCH64_FEATURE_1_AND), or nullopt when absent.
  std::optional<uint32_t> gnuProperty(uint32_t type) const;

 private:
  template <typename T>
  T Read(uint64_t offset) const;
  std::string String(uint64_t tableOffset, uint64_t tableSize, uint64_t index) const;

  std::filesystem::path file_;
  std::vector<uint8_t> bytes_;
  Elf64_Ehdr header_{};
  std::vector<Elf64_Shdr> rawSections_;
  std::vector<ElfSection> sections_;
  std::vector<Elf64_Phdr> segments_;
  std::vector<ElfSymbol> dynamicSymbols_;
  std::vector<Elf64_Dyn> dynamic_;
  std::string dynstr_;
};

}  // namespace pelkam::test

#endif  // PELKAM_TESTS_ELF_FILE_H
