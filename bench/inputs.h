// SPDX-License-Identifier: MIT
// The texts measured: synthetic ones made here from a fixed seed, and the
// .utf8.txt files of a corpus folder.
#ifndef PELKAM_BENCH_INPUTS_H
#define PELKAM_BENCH_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pelkam::bench {

struct Text {
  std::string name;  // "synthetic/cjk", "lipsum/Latin-Lipsum", ...
  std::vector<uint8_t> utf8;
  std::filesystem::path file;  // where it was read from; empty for a synthetic text
};

// ASCII, accented Latin, Cyrillic, CJK, Hindi and emoji-heavy text of about
// `bytes` bytes each, the same on every run and machine.
std::vector<Text> SyntheticTexts(size_t bytes);

// Every *.utf8.txt under `folder`, subfolders included, named by its path
// below `folder` without the suffix, in name order. Throws std::runtime_error
// naming the file that cannot be read.
std::vector<Text> CorpusTexts(const std::filesystem::path& folder);

}  // namespace pelkam::bench

#endif  // PELKAM_BENCH_INPUTS_H
