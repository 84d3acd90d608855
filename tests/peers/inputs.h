// SPDX-License-Identifier: MIT
// The pieces of text the comparison runs: the lines of the UTF-8 stress
// file and the transcribed decoder vectors.
#ifndef PELKAM_TESTS_PEERS_INPUTS_H
#define PELKAM_TESTS_PEERS_INPUTS_H

#include <filesystem>
#include <string>
#include <vector>

#include "engines.h"

namespace pelkam::peers {

struct Piece {
  std::string where;  // "UTF-8-test.txt:75 (2.1.5)" or the vector's name
  std::string group;  // the section or test file it belongs to
  Direction direction;
  Bytes input;
};

// One piece per line: the bytes between the first and the last double quote
// when the line has two, else the whole line. Grouped by the file's own
// numbered sections (first two levels). Throws std::runtime_error naming the
// file when it cannot be read.
std::vector<Piece> ReadStressFile(const std::filesystem::path& file);

// One piece per vector row, through the export the row names. Throws
// std::runtime_error naming the file and line of a malformed row.
std::vector<Piece> ReadVectors(const std::filesystem::path& file);

// A few hand-picked pieces around what the two files leave out: the mark
// of the UTF-16 plug-in cut short or followed by a bad unit, the mark
// written before an incomplete or ill-formed first character, and UTF-8
// that ends inside a sequence that could never be completed.
std::vector<Piece> EdgePieces();

}  // namespace pelkam::peers

#endif  // PELKAM_TESTS_PEERS_INPUTS_H
