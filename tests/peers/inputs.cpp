// SPDX-License-Identifier: MIT
#include "inputs.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pelkam::peers {
namespace {

// Turns three sources into lists of Piece: a text file with numbered sections, a tab-separated
// table of vectors, and a fixed table of edge cases. Both file readers take their lines from
// ReadLines and build a location from the file name and line number. Vectors and edge cases share
// ParseHex. A malformed vector row throws and ends the whole read, while the stress reader takes
// any bytes as they come.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  // Binary mode keeps the bytes as stored, with no line-end translation.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Empty fields between tabs are kept, but an empty one after a final tab is lost: "a\t\tb" gives
// three fields, "a\t" gives one.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
  return fields;
}

Bytes ParseHex(const std::string& text, const std::string& where) {
  Bytes bytes;
  // "-" spells an empty input, which keeps the column from being blank.
  if (text == "-") return bytes;
  std::istringstream stream(text);
  for (std::string pair; stream >> pair;) {
    // Checked before std::stoi, which would accept a sign or stop quietly at a bad character. Two
    // hex digits also bound the value to 0xFF.
    if (pair.size() != 2 || pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      throw std::runtime_error(where + ": bad hex byte '" + pair + "'");
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(pair, nullptr, 16)));
  }
  return bytes;
}

// "UTF_16LE_ToUTF8" -> {"UTF-16LE", true}.
Direction ParseExport(const std::string& name, const std::string& where) {
  // The last underscore is the one that separates the direction, since the charset has its own:
  // "UTF_16LE_ToUTF8" is cut at index 8.
  const size_t cut = name.rfind('_');
  if (cut == std::string::npos) throw std::runtime_error(where + ": bad export '" + name + "'");
  std::string charset = name.substr(0, cut);
  // Export names use underscores where Direction uses hyphens, so "UTF_16LE" becomes "UTF-16LE".
  for (char& ch : charset) ch = ch == '_' ? '-' : ch;
  const std::string direction = name.substr(cut + 1);
  if (charset != "UTF-16BE" && charset != "UTF-16LE" && charset != "UTF-16") {
    throw std::runtime_error(where + ": unknown charset in '" + name + "'");
  }
  if (direction != "ToUTF8" && direction != "FromUTF8") {
    throw std::runtime_error(where + ": unknown direction in '" + name + "'");
  }
  return {charset, direction == "ToUTF8"};
}

// "3.2.1  All 32 ..." -> "3.2.1"; empty unless the line opens with a number
// and a space.
std::string SectionNumber(const std::string& line) {
  size_t end = 0;
  // A dot counts only directly after a digit, so the scan cannot start with a dot or pass two in a
  // row.
  while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) ||
                               (line[end] == '.' && end > 0 && line[end - 1] != '.'))) {
    ++end;
  }
  // A line that is nothing but a number has no space behind it and counts as unnumbered.
  if (end == 0 || end == line.size() || line[end] != ' ') return "";
  // A closing dot is dropped, "2. " giving "2", because the caller counts dots to find the level.
  return line.substr(0, line[end - 1] == '.' ? end - 1 : end);
}

// Without the padding and the right-hand border of the file's layout.
std::string Trim(const std::string& text) {
  // The left side loses spaces only, the right side spaces and bars: "  All 32   |" becomes "All
  // 32".
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(" |");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

}  // namespace

std::vector<Piece> ReadStressFile(const std::filesystem::path& file) {
  const std::vector<std::string> lines = ReadLines(file);
  std::vector<Piece> pieces;
  // Holds for the lines before the first heading.
  std::string group = "preamble";
  std::string testId;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::string number = SectionNumber(line);
    // With no quote both are npos, and with one quote both are its position, so open != close
    // means at least two.
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    // "3" has one level, "3.2" two and "3.2.1" three. An unnumbered line also comes out as one,
    // hence the test for an empty number below.
    const size_t levels = std::count(number.begin(), number.end(), '.') + 1;
    // A heading starts a new group and yields no piece. A short number on a line with a quote is a
    // test, not a heading. Clearing testId keeps the previous section's last number off the lines
    // that follow.
    if (!number.empty() && levels <= 2 && open == std::string::npos) {
      group = number + " " + Trim(line.substr(number.size()));
      testId.clear();
      continue;
    }
    // Unnumbered lines keep the last number, so the later lines of a test are still reported under
    // it.
    if (!number.empty()) testId = number;
    const std::string text = open != close ? line.substr(open + 1, close - open - 1) : line;
    std::string where = file.filename().string() + ":" + std::to_string(n + 1);
    if (!testId.empty()) where += " (" + testId + ")";
    // Lines are read as UTF-8 and always go to UTF-16LE; the bytes are copied without any check,
    // ill-formed ones included.
    pieces.push_back({where, group, {"UTF-16LE", false}, Bytes(text.begin(), text.end())});
  }
  return pieces;
}

std::vector<Piece> ReadVectors(const std::filesystem::path& file) {
  const std::vector<std::string> lines = ReadLines(file);
  std::vector<Piece> pieces;
  bool header = true;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    // Skipped lines still count in n, so reported line numbers match the file. They also do not
    // use up the header flag: the first line that is neither blank nor a comment is taken as the
    // column names.
    if (line.empty() || line[0] == '#') continue;
    if (header) {  // the column names
      header = false;
      continue;
    }
    const std::string where = file.filename().string() + ":" + std::to_string(n + 1);
    const std::vector<std::string> fields = SplitTabs(line);
    // Guards the indexing below, which reaches fields[4]; further columns are ignored.
    if (fields.size() < 5) throw std::runtime_error(where + ": fewer than 5 columns");
    // The export name is added to the vector's name, so rows that run one vector through different
    // exports can be told apart.
    pieces.push_back({fields[1] + " [" + fields[3] + "]", fields[0], ParseExport(fields[3], where),
                      ParseHex(fields[4], where)});
  }
  return pieces;
}

// The rows spell their bytes in the same hex form as the vector file. They name the charset
// directly, so ParseExport and its checks are not involved.
std::vector<Piece> EdgePieces() {
  struct Row {
    const char* group;
    const char* name;
    const char* charset;
    bool toUtf8;
    const char* hex;
  };
  // clang-format off
  static const Row kRows[] = {
    {"marks read", "bare mark",                        "UTF-16",   true,  "FE FF"},
    {"marks read", "mark and half a unit",             "UTF-16",   true,  "FE FF 00"},
    {"marks read", "mark and a high surrogate",        "UTF-16",   true,  "FF FE 3D D8"},
    {"marks read", "mark and an unpaired high",        "UTF-16",   true,  "FE FF D8 00 00 41"},
    {"marks read", "two marks",                        "UTF-16",   true,  "FF FE FF FE 41 00"},
    {"marks read", "mark in a fixed order",            "UTF-16BE", true,  "FE FF 00 41"},
    {"marks written", "first character incomplete",    "UTF-16",   false, "C3"},
    {"marks written", "first character ill-formed",    "UTF-16",   false, "FF"},
    {"marks written", "ill-formed second character",   "UTF-16",   false, "41 FF"},
    {"marks written", "UTF-8 mark kept as a character", "UTF-16LE", false, "EF BB BF 41"},
    {"marks written", "UTF-8 mark behind our mark",    "UTF-16",   false, "EF BB BF 41"},
    {"UTF-16 ends", "high surrogate and one byte",     "UTF-16LE", true,  "3D D8 00"},
    {"UTF-16 ends", "character and one byte",          "UTF-16BE", true,  "00 41 00"},
    {"UTF-16 ends", "noncharacters",                   "UTF-16BE", true,  "FF FE FF FF FD D0"},
    {"UTF-8 ends", "surrogate cut short",              "UTF-16LE", false, "ED A0"},
    {"UTF-8 ends", "above U+10FFFF cut short",         "UTF-16LE", false, "F4 90 80"},
    {"UTF-8 ends", "F5 alone",                         "UTF-16LE", false, "F5"},
    {"UTF-8 ends", "overlong cut short",               "UTF-16LE", false, "F0 8F"},
    {"UTF-8 ends", "character, then a cut-short one",  "UTF-16LE", false, "41 E2 82"},
    {"UTF-8 ends", "last scalar value",                "UTF-16BE", false, "F4 8F BF BF"},
  };
  // clang-format on
  std::vector<Piece> pieces;
  // The row's name serves both as the piece's location and as the prefix of a bad-hex error.
  for (const Row& row : kRows) {
    pieces.push_back({row.name, row.group, {row.charset, row.toUtf8}, ParseHex(row.hex, row.name)});
  }
  return pieces;
}

}  // namespace pelkam::peers
