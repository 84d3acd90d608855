// SPDX-License-Identifier: MIT
// What every measured converter looks like to the benchmark: one whole
// conversion of an input into a buffer with ample room.
#ifndef PELKAM_BENCH_CONVERTERS_H
#define PELKAM_BENCH_CONVERTERS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelkam::bench {

enum class Direction { Utf8ToUtf16LE, Utf8ToUtf16BE, Utf16LEToUtf8, Utf16BEToUtf8 };

inline constexpr Direction kDirections[] = {Direction::Utf8ToUtf16LE, Direction::Utf8ToUtf16BE,
                                            Direction::Utf16LEToUtf8, Direction::Utf16BEToUtf8};

// "UTF-8>UTF-16LE" and so on: the first part of every benchmark's name.
std::string_view DirectionName(Direction direction);
bool FromUtf8(Direction direction);
bool BigEndian(Direction direction);
// The plug-in charset on the UTF-16 side: "UTF-16LE" or "UTF-16BE".
std::string_view Utf16Charset(Direction direction);

// The room that a conversion of `inputBytes` bytes can need at most.
size_t AmpleRoom(Direction direction, size_t inputBytes);

// The output chunk of the resumed form: a streaming host's usual buffer.
inline constexpr size_t kChunkBytes = size_t{64} * 1024;

struct Outcome {
  size_t written = 0;
  std::string error;  // empty when the whole input was converted
};

// Converts the whole of `input` into `output`, which has AmpleRoom().
using ConvertFunction =
    std::function<Outcome(std::span<const uint8_t> input, std::span<uint8_t> output)>;

struct Converter {
  std::string name;  // the last part of the benchmark's name: "ours", "iconv", ...
  ConvertFunction convert;
  bool checked = true;  // false only for memcpy, whose output is not text
};

// Swaps the two bytes of each unit, `bytes` being even; `from` may equal `to`.
void SwapUnits(const uint8_t* from, uint8_t* to, size_t bytes);

}  // namespace pelkam::bench

#endif  // PELKAM_BENCH_CONVERTERS_H
