#include "route.h"

#include <cstring>

#include "plugin_shelf.h"
#include "utf8_codec.h"

namespace pelkam::convert {

namespace {

InputForm FormOf(Charset charset) {
  switch (charset) {
    case Charset::kUtf8:
      return InputForm::kUtf8;
    case Charset::kUtf16BE:
      return InputForm::kUtf16BE;
    case Charset::kUtf16:  // without a mark
    case Charset::kUtf16LE:
      return InputForm::kUtf16LE;
  }
  return InputForm::kUtf8;
}

Step FixedStep(Stage stage) { return Step{stage, stage, stage, false}; }

// UTF-16 reading: the mark-reading function until something is consumed,
// then the order it chose.
Step ReadingStep(PluginShelf& shelf, Charset from) {
  const host::Direction direction = host::Direction::ToUtf8;
  const Stage stage{shelf.Plugin(from).function(direction), FormOf(from)};
  if (from != Charset::kUtf16) return FixedStep(stage);
  const Stage little{shelf.Plugin(Charset::kUtf16LE).function(direction), InputForm::kUtf16LE};
  const Stage big{shelf.Plugin(Charset::kUtf16BE).function(direction), InputForm::kUtf16BE};
  return Step{stage, little, big, true};
}

// UTF-16 writing: the mark with the text's first character only.
Step WritingStep(PluginShelf& shelf, Charset to) {
  const host::Direction direction = host::Direction::FromUtf8;
  const Stage stage{shelf.Plugin(to).function(direction), InputForm::kUtf8};
  if (to != Charset::kUtf16) return FixedStep(stage);
  const Stage little{shelf.Plugin(Charset::kUtf16LE).function(direction), InputForm::kUtf8};
  return Step{stage, little, little, false};
}

}  // namespace

Route RouteFor(PluginShelf& shelf, Charset from, Charset to) {
  if (from == Charset::kUtf8 && to == Charset::kUtf8) {
    return Route{FixedStep(Stage{&CopyUtf8, InputForm::kUtf8}), std::nullopt};
  }
  if (from == Charset::kUtf8) return Route{WritingStep(shelf, to), std::nullopt};
  const Step reading = ReadingStep(shelf, from);
  if (to == Charset::kUtf8) return Route{reading, std::nullopt};
  return Route{reading, WritingStep(shelf, to)};
}

int32_t CopyUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output, size_t* outputCount) {
  namespace charset = pelkam::charset;
  const uint8_t* src = *input;
  size_t left = *inputCount;
  uint8_t* dst = *output;
  size_t room = *outputCount;
  int32_t result = charset::kComplete;
  while (left != 0) {
    // Runs of ASCII, the bulk of most text, eight bytes at a time.
    uint64_t word = 0;
    if (left >= sizeof word && room >= sizeof word) {
      std::memcpy(&word, src, sizeof word);
      if ((word & 0x8080808080808080U) == 0) {
        std::memcpy(dst, src, sizeof word);
        src += sizeof word;
        left -= sizeof word;
        dst += sizeof word;
        room -= sizeof word;
        continue;
      }
    }
    const charset::DecodedUtf8 decoded = charset::DecodeUtf8(src, left);
    if (decoded.status != charset::kComplete) {
      result = decoded.status;
      break;
    }
    if (room < decoded.length) {
      result = charset::kNeedMore;
      break;
    }
    std::memcpy(dst, src, decoded.length);
    src += decoded.length;
    left -= decoded.length;
    dst += decoded.length;
    room -= decoded.length;
  }
  *input = src;
  *inputCount = left;
  *output = dst;
  *outputCount = room;
  return result;
}

}  // namespace pelkam::convert
