// SPDX-License-Identifier: MIT
#include "route.h"

#include <algorithm>
#include <cstring>

#include "plugin_shelf.h"
#include "unicode.h"

namespace pelkam::convert {

namespace {

namespace charset = pelkam::charset;

// The longest character, so that one alone is judged.
constexpr size_t kMaxUtf8Length = 4;

// The form decides how a message shows ill-formed bytes and how many of them are passed over.
// UTF-16 whose order is not yet known counts as little-endian.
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

// With the same stage three times, the switch after the first consumed character changes nothing.
Step FixedStep(Stage stage) { return Step{stage, stage, stage, false}; }

// UTF-16 reading: the mark-reading function until something is consumed,
// then the order it chose.
Step ReadingStep(PluginShelf& shelf, Charset from) {
  const host::Direction direction = host::Direction::ToUtf8;
  const Stage stage{shelf.Plugin(from).function(direction), FormOf(from)};
  if (from != Charset::kUtf16) return FixedStep(stage);
  // Both orders are fetched now, because which one takes over is known only once the mark has been
  // read.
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
  // Only `start` writes a mark; the little-endian function goes on without one. With `readsMark`
  // false the third stage is never chosen.
  return Step{stage, little, little, false};
}

}  // namespace

Route RouteFor(PluginShelf& shelf, Charset from, Charset to) {
  if (from == Charset::kUtf8 && to == Charset::kUtf8) {
    // The export serves only as a checker: its UTF-16 lands in the scratch buffer and is never
    // read.
    Utf8Copy copy(shelf.Plugin(Charset::kUtf16LE).fromUtf8());
    // The lambda holds its own copy of `copy`, but both write to the same scratch buffer, so their
    // calls must not overlap.
    const Stage stage{copy, InputForm::kUtf8, [copy](const uint8_t** input, size_t* count) mutable {
                        return copy.Check(input, count);
                      }};
    return Route{FixedStep(stage), std::nullopt};
  }
  if (from == Charset::kUtf8) return Route{WritingStep(shelf, to), std::nullopt};
  const Step reading = ReadingStep(shelf, from);
  if (to == Charset::kUtf8) return Route{reading, std::nullopt};
  return Route{reading, WritingStep(shelf, to)};
}

Utf8Copy::Utf8Copy(Pelkam_Charset_ConversionFunction* fromUtf8)
    : fromUtf8_(fromUtf8),
      scratch_(std::make_shared<std::vector<uint8_t>>(charset::kUnitBytes * kPiece)) {}

int32_t Utf8Copy::operator()(const uint8_t** input, size_t* inputCount, uint8_t** output,
                             size_t* outputCount) {
  return Run(input, inputCount, output, outputCount);
}

int32_t Utf8Copy::Check(const uint8_t** input, size_t* inputCount) {
  return Run(input, inputCount, nullptr, nullptr);
}

// Without an output (`output` null), with room for all and nothing copied.
int32_t Utf8Copy::Run(const uint8_t** input, size_t* inputCount, uint8_t** output,
                      size_t* outputCount) {
  const uint8_t* src = *input;
  size_t left = *inputCount;
  uint8_t* dst = output != nullptr ? *output : nullptr;
  // Without an output, `room` starts equal to `left` and shrinks with it, so room never sets the
  // limit.
  size_t room = output != nullptr ? *outputCount : left;
  int32_t result = Pelkam_Charset_Complete;
  while (left != 0) {
    // With no room left the piece is empty and the next character is still judged below, so
    // ill-formed input is reported ahead of a full output.
    const size_t piece = std::min({left, room, kPiece});
    if (piece != 0) {
      const uint8_t* cursor = src;
      size_t count = piece;
      uint8_t* scratch = scratch_->data();
      size_t scratchRoom = scratch_->size();
      fromUtf8_(&cursor, &count, &scratch, &scratchRoom);
      const auto valid = static_cast<size_t>(cursor - src);
      if (dst != nullptr) {
        std::memcpy(dst, src, valid);
        dst += valid;
      }
      src += valid;
      left -= valid;
      room -= valid;
      if (valid == piece) continue;
    }
    // The check stopped here, perhaps only because the piece ended inside
    // a character: that character alone decides, with all of the input.
    const uint8_t* cursor = src;
    // If a piece of 16384 bytes ends after the C3 of C3 A9, `valid` is 16383, and this second look
    // sees both bytes and accepts them.
    size_t count = std::min(left, size_t{kMaxUtf8Length});
    uint8_t* scratch = scratch_->data();
    size_t scratchRoom = scratch_->size();
    const int32_t verdict = fromUtf8_(&cursor, &count, &scratch, &scratchRoom);
    if (cursor == src) {
      result = verdict;
      break;
    }
    // The call may have taken several characters, as with C3 A9 41 42, so only the first one's
    // length, here 2, is used.
    const size_t length = charset::Utf8LengthOfLead(*src);
    // With E2 82 AC and room for 2 bytes, the character is well-formed but needs 3, so it stays
    // unconsumed for the next call.
    if (room < length) {
      result = Pelkam_Charset_NeedMore;
      break;
    }
    if (dst != nullptr) {
      std::memcpy(dst, src, length);
      dst += length;
    }
    src += length;
    left -= length;
    room -= length;
  }
  *input = src;
  *inputCount = left;
  if (output != nullptr) {
    *output = dst;
    *outputCount = room;
  }
  return result;
}

}  // namespace pelkam::convert
