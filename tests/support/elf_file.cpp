// SPDX-License-Identifier: MIT
#include "elf_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pelkam::test {

template <typename T>
T ElfFile::Read(uint64_t offset) const {
  if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
    throw std::runtime_error(file_.string() + ": truncated ELF data at byte " +
                             std::to_string(offset));
  }
  T value{};
  std::memcpy(&value, bytes_.data() + offset, sizeof(T));
  return value;
}

std::string ElfFile::String(uint64_t tableOffset, uint64_t tableSize, uint64_t index) const {
  if (index >= tableSize || tableOffset + tableSize > bytes_.size()) {
    throw std::runtime_error(file_.string() + ": string index " + std::to_string(index) +
                             " outside its table at byte " + std::to_string(tableOffset));
  }
  const char* start = reinterpret_cast<const char*>(bytes_.data() + tableOffset + index);
  return std::string(start, strnlen(start, tableSize - index));
}

ElfFile::ElfFile(const std::filesystem::path& file) : file_(file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": cannot open");
  bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

  header_ = Read<Elf64_Ehdr>(0);
  if (std::memcmp(header_.e_ident, ELFMAG, SELFMAG) != 0 ||
      header_.e_ident[EI_CLASS] != ELFCLASS64 || header_.e_ident[EI_DATA] != ELFDATA2LSB) {
    throw std::runtime_error(file.string() + ": not a little-endian ELF64 file");
  }
  for (unsigned i = 0; i < header_.e_phnum; ++i) {
    segments_.push_back(Read<Elf64_Phdr>(header_.e_phoff + uint64_t{i} * header_.e_phentsize));
  }
  for (unsigned i = 0; i < header_.e_shnum; ++i) {
    rawSections_.push_back(Read<Elf64_Shdr>(header_.e_shoff + uint64_t{i} * header_.e_shentsize));
  }
  const Elf64_Shdr& names = rawSections_.at(header_.e_shstrndx);
  for (const Elf64_Shdr& s : rawSections_) {
    sections_.push_back(
        {String(names.sh_offset, names.sh_size, s.sh_name), s.sh_type, s.sh_flags, s.sh_size});
  }
  for (const Elf64_Shdr& s : rawSections_) {
    if (s.sh_type == SHT_DYNSYM) {
      const Elf64_Shdr& strings = rawSections_.at(s.sh_link);
      for (uint64_t off = sizeof(Elf64_Sym); off < s.sh_size; off += sizeof(Elf64_Sym)) {
        const auto sym = Read<Elf64_Sym>(s.sh_offset + off);
        dynamicSymbols_.push_back({String(strings.sh_offset, strings.sh_size, sym.st_name),
                                   sym.st_shndx != SHN_UNDEF,
                                   static_cast<unsigned>(ELF64_ST_TYPE(sym.st_info)),
                                   static_cast<unsigned>(ELF64_ST_BIND(sym.st_info)),
                                   static_cast<unsigned>(ELF64_ST_VISIBILITY(sym.st_other))});
      }
    } else if (s.sh_type == SHT_DYNAMIC) {
      const Elf64_Shdr& strings = rawSections_.at(s.sh_link);
      dynstr_.assign(reinterpret_cast<const char*>(bytes_.data() + strings.sh_offset),
                     strings.sh_size);
      for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= s.sh_size; off += sizeof(Elf64_Dyn)) {
        const auto dyn = Read<Elf64_Dyn>(s.sh_offset + off);
        if (dyn.d_tag == DT_NULL) break;
        dynamic_.push_back(dyn);
      }
    }
  }
}

std::vector<std::string> ElfFile::needed() const {
  std::vector<std::string> names;
  for (const Elf64_Dyn& d : dynamic_) {
    if (d.d_tag == DT_NEEDED) names.emplace_back(dynstr_.c_str() + d.d_un.d_val);
  }
  return names;
}

bool ElfFile::hasDynamic(int64_t tag) const { return dynamicValue(tag).has_value(); }

std::optional<uint64_t> ElfFile::dynamicValue(int64_t tag) const {
  for (const Elf64_Dyn& d : dynamic_) {
    if (d.d_tag == tag) return d.d_un.d_val;
  }
  return std::nullopt;
}

const ElfSection* ElfFile::section(const std::string& name) const {
  for (const ElfSection& s : sections_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::optional<uint32_t> ElfFile::gnuProperty(uint32_t type) const {
  for (const Elf64_Shdr& s : rawSections_) {
    if (s.sh_type != SHT_NOTE) continue;
    uint64_t off = s.sh_offset;
    const uint64_t end = s.sh_offset + s.sh_size;
    while (off + sizeof(Elf64_Nhdr) <= end) {
      const auto note = Read<Elf64_Nhdr>(off);
      const uint64_t nameOff = off + sizeof(Elf64_Nhdr);
      const uint64_t descOff = nameOff + ((note.n_namesz + 3) & ~3u);
      const uint64_t next = descOff + ((note.n_descsz + 7) & ~7u);
      if (note.n_type == NT_GNU_PROPERTY_TYPE_0 && note.n_namesz == 4 &&
          std::memcmp(bytes_.data() + nameOff, "GNU", 4) == 0) {
        uint64_t p = descOff;
        while (p + 8 <= descOff + note.n_descsz) {
          const auto prType = Read<uint32_t>(p);
          const auto prSize = Read<uint32_t>(p + 4);
          if (prType == type && prSize >= 4) return Read<uint32_t>(p + 8);
          p += 8 + ((prSize + 7) & ~7u);
        }
      }
      off = next;
    }
  }
  return std::nullopt;
}

}  // namespace pelkam::test
