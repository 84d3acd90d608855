// SPDX-License-Identifier: MIT
#include "converters.h"

#include <cstring>

namespace pelkam::bench {

std::string_view DirectionName(Direction direction) {
  switch (direction) {
    case Direction::Utf8ToUtf16LE:
      return "UTF-8>UTF-16LE";
    case Direction::Utf8ToUtf16BE:
      return "UTF-8>UTF-16BE";
    case Direction::Utf16LEToUtf8:
      return "UTF-16LE>UTF-8";
    case Direction::Utf16BEToUtf8:
      return "UTF-16BE>UTF-8";
  }
  return "?";
}

bool FromUtf8(Direction direction) {
  return direction == Direction::Utf8ToUtf16LE || direction == Direction::Utf8ToUtf16BE;
}

bool BigEndian(Direction direction) {
  return direction == Direction::Utf8ToUtf16BE || direction == Direction::Utf16BEToUtf8;
}

std::string_view Utf16Charset(Direction direction) {
  return BigEndian(direction) ? "UTF-16BE" : "UTF-16LE";
}

size_t AmpleRoom(Direction direction, size_t inputBytes) {
  // UTF-8 to UTF-16 at most doubles (one byte, one unit); UTF-16 to UTF-8 at
  // most grows by half (one unit, three bytes). The extra 64 bytes let a
  // peer that wants a terminator or a little slack have it.
  return (FromUtf8(direction) ? inputBytes * 2 : inputBytes / 2 * 3) + 64;
}

void SwapUnits(const uint8_t* from, uint8_t* to, size_t bytes) {
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    uint16_t unit = 0;
    std::memcpy(&unit, from + i, 2);
    unit = static_cast<uint16_t>(unit << 8 | unit >> 8);
    std::memcpy(to + i, &unit, 2);
  }
}

}  // namespace pelkam::bench
