// SPDX-License-Identifier: MIT
// simdutf_trace: charset_trace's counterpart for the peer simdutf, built only
// when CMake finds a simdutf build for the target (simdutf_DIR). Two
// validating conversions; the second, warm one converts FILE between the trace
// markers, so its one-time dispatch stays out of the trace. The first converts
// FILE too, or with --train the file that trains the branch predictor models,
// between markers of its own.
//
//   simdutf_trace [--train FILE] u8to16le|u8to16be|u16leto8|u16beto8 FILE
#include <simdutf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "trace_markers.h"

namespace {

enum class Direction { Utf8ToUtf16Le, Utf8ToUtf16Be, Utf16LeToUtf8, Utf16BeToUtf8 };

// A direct call of the peer in each case, so that the traced call is
// simdutf's own function from its first instruction to its return, as
// charset_trace's is the plug-in's export.
size_t Convert(Direction direction, const std::vector<char>& input, char* output, bool marked) {
  const char* bytes = input.data();
  size_t length = input.size();
  auto* units = reinterpret_cast<const char16_t*>(bytes);
  auto* unitsOut = reinterpret_cast<char16_t*>(output);
  size_t written = 0;
  if (marked) pelkam_trace_begin();
  switch (direction) {
    case Direction::Utf8ToUtf16Le:
      written = simdutf::convert_utf8_to_utf16le(bytes, length, unitsOut);
      break;
    case Direction::Utf8ToUtf16Be:
      written = simdutf::convert_utf8_to_utf16be(bytes, length, unitsOut);
      break;
    case Direction::Utf16LeToUtf8:
      written = simdutf::convert_utf16le_to_utf8(units, length / 2, output);
      break;
    case Direction::Utf16BeToUtf8:
      written = simdutf::convert_utf16be_to_utf8(units, length / 2, output);
      break;
  }
  if (marked) pelkam_trace_end();
  return written;
}

std::vector<char> ReadFile(const std::string& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw std::runtime_error(file + ": cannot be opened");
  std::vector<char> input(std::filesystem::file_size(file));
  if (!stream.read(input.data(), static_cast<std::streamsize>(input.size()))) {
    throw std::runtime_error(file + ": read error");
  }
  return input;
}

int Run(int argc, char** argv) {
  int at = 1;
  std::string training;
  if (at + 1 < argc && std::strcmp(argv[at], "--train") == 0) {
    training = argv[at + 1];
    at += 2;
  }
  if (argc - at != 2) {
    std::cerr << "usage: simdutf_trace [--train FILE] u8to16le|u8to16be|u16leto8|u16beto8 FILE\n";
    return 2;
  }
  std::string name = argv[at];
  std::string file = argv[at + 1];
  const struct {
    const char* name;
    Direction direction;
  } kNames[] = {{"u8to16le", Direction::Utf8ToUtf16Le},
                {"u8to16be", Direction::Utf8ToUtf16Be},
                {"u16leto8", Direction::Utf16LeToUtf8},
                {"u16beto8", Direction::Utf16BeToUtf8}};
  const auto* known = std::find_if(std::begin(kNames), std::end(kNames),
                                   [&](const auto& entry) { return name == entry.name; });
  if (known == std::end(kNames)) {
    std::cerr << "simdutf_trace: unknown direction '" << name << "'\n";
    return 2;
  }
  const Direction direction = known->direction;
  const std::vector<char> measuredInput = ReadFile(file);
  const std::vector<char> firstInput = training.empty() ? measuredInput : ReadFile(training);

  for (bool measured : {false, true}) {
    const std::vector<char>& input = measured ? measuredInput : firstInput;
    // char16_t output needs two-byte alignment; the vector's storage has it.
    std::vector<char> output(input.size() * 2 + 16);
    size_t written = Convert(direction, input, output.data(), measured || !training.empty());
    if (written == 0 && !input.empty()) {
      std::cerr << "simdutf_trace: " << (measured || training.empty() ? file : training)
                << ": simdutf reports invalid input\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "simdutf_trace: " << e.what() << "\n";
    return 1;
  }
}
