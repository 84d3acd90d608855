#include "stream_converter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace pelkam::convert {

namespace {

bool StartsWithMark(const uint8_t* data, size_t count) {
  return count >= 2 &&
         ((data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE));
}

// How many bytes of a UTF-8 character its lead announces; 1 for a byte that
// is no lead, which is shown alone.
size_t Utf8Length(uint8_t lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

std::string Hex(const uint8_t* data, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%s%02X", i == 0 ? "" : " ", data[i]);
    text += digits;
  }
  return text;
}

}  // namespace

StreamConverter::StreamConverter(Route route, std::string inputCharsetName, size_t bufferSize)
    : route_(route),
      inputCharsetName_(std::move(inputCharsetName)),
      readSize_(bufferSize),
      in_(bufferSize + kMaxPendingInput),
      out_(std::max(bufferSize, kMaxCharacterOutput)) {}

void StreamConverter::Convert(ByteSource& source, ByteSink& sink) {
  uint8_t* const in = in_.data();
  uint8_t* const out = out_.data();
  uint64_t bufferOffset = 0;  // where in the text in[0] stands
  size_t unread = 0;          // in[unread, filled) is yet to be converted
  size_t filled = 0;
  size_t written = 0;  // out[0, written) is yet to be written
  bool atEnd = false;
  bool atTextStart = true;
  Stage stage = route_.start;

  // Moves what is unread to the front, so that the text's first bytes
  // stay at in[0] while nothing is consumed, and reads one piece behind it.
  auto fill = [&] {
    std::memmove(in, in + unread, filled - unread);
    bufferOffset += unread;
    filled -= unread;
    unread = 0;
    const size_t got = source.Read(in + filled, std::min(readSize_, in_.size() - filled));
    if (got == 0) atEnd = true;
    filled += got;
  };
  auto flush = [&] {
    if (written > 0) sink.Write(out, written);
    written = 0;
  };

  fill();
  for (;;) {
    const uint8_t* cursor = in + unread;
    size_t count = filled - unread;
    uint8_t* dst = out + written;
    size_t room = out_.size() - written;
    const int32_t result = stage.convert(&cursor, &count, &dst, &room);
    const size_t consumed = static_cast<size_t>(cursor - (in + unread));
    unread += consumed;
    written = static_cast<size_t>(dst - out);
    if (atTextStart && consumed > 0) {
      atTextStart = false;
      // Nothing was consumed before, so in[0] and in[1] are the text's first bytes.
      stage = route_.readsMark && in[0] == 0xFE && in[1] == 0xFF ? route_.restAfterBigEndianMark
                                                                 : route_.rest;
    }

    if (result == Pelkam_Charset_Complete) {
      if (atEnd) break;
      fill();
    } else if (result == Pelkam_Charset_Invalid) {
      flush();
      IllFormed(stage.input, in + unread, filled - unread, bufferOffset + unread);
    } else if (out_.size() - written < kMaxCharacterOutput) {
      // Perhaps only room was short: write and try again.
      flush();
    } else if (!atEnd) {
      fill();
    } else {
      flush();
      uint64_t offset = bufferOffset + unread;
      // The mark-reading function holds a mark back until a character
      // behind it converts; the incomplete character is the one behind it.
      if (atTextStart && route_.readsMark && StartsWithMark(in + unread, filled - unread)) {
        offset += 2;
      }
      throw BadInput("incomplete character at end of input at byte " + std::to_string(offset),
                     offset);
    }
  }
  flush();
}

void StreamConverter::IllFormed(InputForm form, const uint8_t* at, size_t count,
                                uint64_t offset) const {
  size_t shown = 2;
  if (form == InputForm::kUtf8) {
    shown = Utf8Length(at[0]);
  } else {
    // A high surrogate is shown with the unit that fails to pair with it.
    const uint8_t high = form == InputForm::kUtf16BE ? at[0] : at[1];
    if ((high & 0xFC) == 0xD8) shown = 4;
  }
  shown = std::min(shown, count);
  throw BadInput("ill-formed " + inputCharsetName_ + " at byte " + std::to_string(offset) + ": " +
                     Hex(at, shown),
                 offset);
}

}  // namespace pelkam::convert
