// SPDX-License-Identifier: MIT
#include "stream_converter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "byte_order.h"
#include "ill_formed.h"
#include "unicode.h"

namespace pelkam::convert {

namespace {

std::string Hex(const uint8_t* data, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%s%02X", i == 0 ? "" : " ", data[i]);
    text += digits;
  }
  return text;
}

// The marks, as the core spells them: U+FEFF read in either order.
bool StartsWithBigEndianMark(const uint8_t* data, size_t count) {
  return count >= charset::kUnitBytes &&
         charset::LoadUnit<charset::ByteOrder::BigEndian>(data) == charset::kByteOrderMark;
}

bool StartsWithMark(const uint8_t* data, size_t count) {
  return StartsWithBigEndianMark(data, count) ||
         (count >= charset::kUnitBytes &&
          charset::LoadUnit<charset::ByteOrder::LittleEndian>(data) == charset::kByteOrderMark);
}

// One step over one text: which of its functions is due.
class StepRunner {
 public:
  explicit StepRunner(const Step& step) : step_(step), stage_(step.start) {}

  const Stage& stage() const { return stage_; }
  bool atTextStart() const { return atTextStart_; }

  // UTF-8 to UTF-8: how far the input is well-formed, to pass on as it is.
  int32_t Check(const uint8_t** input, size_t* inputCount) {
    return stage_.check(input, inputCount);
  }

  int32_t Call(const uint8_t** input, size_t* inputCount, uint8_t** output, size_t* outputCount) {
    const uint8_t* const before = *input;
    const size_t countBefore = *inputCount;
    const int32_t result = stage_.convert(input, inputCount, output, outputCount);
    // Nothing was consumed before, so `before` holds the text's first bytes.
    if (atTextStart_ && *input != before) {
      TakeOrder(StartsWithBigEndianMark(before, countBefore));
    }
    return result;
  }

  // The text's first bytes were left out. A mark later on is a character,
  // so reading goes on in the order of a text without one; writing still
  // owes the mark that leads its first character.
  void LeftOutAtStart() {
    if (atTextStart_ && step_.readsMark) TakeOrder(false);
  }

  // The text opened with a mark that nothing behind it will follow.
  void TakeMark(const uint8_t* mark) { TakeOrder(StartsWithBigEndianMark(mark, 2)); }

 private:
  void TakeOrder(bool bigEndianMark) {
    atTextStart_ = false;
    stage_ = step_.readsMark && bigEndianMark ? step_.restAfterBigEndianMark : step_.rest;
  }

  const Step& step_;
  Stage stage_;
  bool atTextStart_ = true;
};

// The second step of a route through UTF-8: takes whole characters, so it
// only ever stops for room.
class PivotEncoder {
 public:
  PivotEncoder(const Step& step, std::vector<uint8_t>& out, ByteSink& sink)
      : runner_(step), out_(out), sink_(sink) {}

  void Write(const uint8_t* data, size_t size) {
    while (size > 0) {
      uint8_t* dst = out_.data() + written_;
      size_t room = out_.size() - written_;
      const int32_t result = runner_.Call(&data, &size, &dst, &room);
      written_ = static_cast<size_t>(dst - out_.data());
      if (result == Pelkam_Charset_Complete) break;
      if (result != Pelkam_Charset_NeedMore ||
          out_.size() - written_ >= StreamConverter::kMaxCharacterOutput) {
        throw std::logic_error("the UTF-8 between two conversions was refused");
      }
      Flush();
    }
  }

  void Flush() {
    if (written_ > 0) sink_.Write(out_.data(), written_);
    written_ = 0;
  }

 private:
  StepRunner runner_;
  std::vector<uint8_t>& out_;
  ByteSink& sink_;
  size_t written_ = 0;
};

}  // namespace

StreamConverter::StreamConverter(Route route, std::string inputCharsetName, size_t bufferSize,
                                 ConversionSettings settings)
    : route_(route),
      inputCharsetName_(std::move(inputCharsetName)),
      settings_(settings),
      readSize_(bufferSize),
      in_(bufferSize + kMaxPendingInput),
      out_(std::max(bufferSize, kMaxCharacterOutput)),
      final_(route_.second ? out_.size() : 0) {}

IllFormedCount StreamConverter::Convert(ByteSource& source, ByteSink& sink) {
  uint8_t* const in = in_.data();
  uint8_t* const out = out_.data();
  uint64_t bufferOffset = 0;  // where in the text in[0] stands
  size_t unread = 0;          // in[unread, filled) is yet to be converted
  size_t filled = 0;
  size_t written = 0;  // out[0, written) is yet to be passed on
  bool atEnd = false;
  StepRunner first(route_.first);
  std::optional<PivotEncoder> second;
  if (route_.second) second.emplace(*route_.second, final_, sink);
  IllFormedCount illFormed;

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
    if (written > 0) {
      if (second) {
        second->Write(out, written);
      } else {
        sink.Write(out, written);
      }
    }
    written = 0;
  };
  auto flushAll = [&] {
    flush();
    if (second) second->Flush();
  };
  // Converts `character` (whole, well-formed) with the stage due, so that
  // it comes out in the output's form, behind a mark where one is owed.
  auto convertInserted = [&](const EncodedCharacter& character) {
    for (;;) {
      const uint8_t* cursor = character.bytes;
      size_t count = character.size;
      uint8_t* dst = out + written;
      size_t room = out_.size() - written;
      const int32_t result = first.Call(&cursor, &count, &dst, &room);
      written = static_cast<size_t>(dst - out);
      if (result == Pelkam_Charset_Complete) return;
      if (result != Pelkam_Charset_NeedMore || out_.size() - written >= kMaxCharacterOutput) {
        throw std::logic_error("U+FFFD was refused");
      }
      flush();
    }
  };

  fill();
  if (settings_.stripUtf8Signature && route_.first.start.input == InputForm::kUtf8) {
    while (!atEnd && filled < 3) fill();
    if (filled >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) unread = 3;
  }
  for (;;) {
    const uint8_t* cursor = in + unread;
    size_t count = filled - unread;
    uint8_t* dst = out + written;
    size_t room = out_.size() - written;
    int32_t result = Pelkam_Charset_Complete;
    if (first.stage().check) {
      // The output is the input: what is well-formed goes on from where it
      // lies (after what the output buffer holds), in writes no longer than
      // that buffer.
      flush();
      dst = out;
      result = first.Check(&cursor, &count);
      for (const uint8_t* from = in + unread; from != cursor;) {
        const size_t size = std::min(static_cast<size_t>(cursor - from), out_.size());
        sink.Write(from, size);
        from += size;
      }
    } else {
      result = first.Call(&cursor, &count, &dst, &room);
    }
    unread = static_cast<size_t>(cursor - in);
    written = static_cast<size_t>(dst - out);

    if (result == Pelkam_Charset_Complete) {
      if (atEnd) break;
      fill();
      continue;
    }
    if (result == Pelkam_Charset_NeedMore && out_.size() - written < kMaxCharacterOutput) {
      flush();  // perhaps only room was short: pass it on and try again
      continue;
    }
    if (result == Pelkam_Charset_NeedMore && !atEnd) {
      fill();
      continue;
    }

    // Ill-formed, or cut off at the end of the input.
    const uint8_t* const at = in + unread;
    const size_t left = filled - unread;
    const uint64_t offset = bufferOffset + unread;
    if (result == Pelkam_Charset_NeedMore && first.atTextStart() && route_.first.readsMark &&
        StartsWithMark(at, left)) {
      // The mark-reading function holds a mark back until a character
      // behind it converts; the cut-off character is the one behind it.
      if (settings_.illFormed == IllFormedAction::kStop) {
        flushAll();
        throw BadInput("incomplete character at end of input at byte " + std::to_string(offset + 2),
                       offset + 2);
      }
      first.TakeMark(at);
      unread += 2;
      continue;
    }
    if (settings_.illFormed == IllFormedAction::kStop) {
      flushAll();
      if (result == Pelkam_Charset_Invalid) IllFormed(first.stage().input, at, left, offset);
      throw BadInput("incomplete character at end of input at byte " + std::to_string(offset),
                     offset);
    }
    if (illFormed.sequences++ == 0) illFormed.firstOffset = offset;
    illFormed.endedInside = result == Pelkam_Charset_NeedMore;
    const size_t length = IllFormedLength(first.stage().input, at, left);
    if (settings_.illFormed == IllFormedAction::kReplace) {
      convertInserted(ReplacementCharacter(first.stage().input));
    } else {
      first.LeftOutAtStart();
    }
    unread += length;
  }
  flushAll();
  return illFormed;
}

void StreamConverter::IllFormed(InputForm form, const uint8_t* at, size_t count,
                                uint64_t offset) const {
  size_t shown = charset::kUnitBytes;
  if (form == InputForm::kUtf8) {
    // The lead and all it announces (the plug-in judged it only once they
    // were there), or a byte that leads nothing on its own.
    shown = std::max(charset::Utf8LengthOfLead(at[0]), 1u);
  } else {
    // A high surrogate is shown with the unit that fails to pair with it.
    const uint32_t unit = form == InputForm::kUtf16BE
                              ? charset::LoadUnit<charset::ByteOrder::BigEndian>(at)
                              : charset::LoadUnit<charset::ByteOrder::LittleEndian>(at);
    if (charset::IsHighSurrogate(unit)) shown = charset::kPairBytes;
  }
  shown = std::min(shown, count);
  throw BadInput("ill-formed " + inputCharsetName_ + " at byte " + std::to_string(offset) + ": " +
                     Hex(at, shown),
                 offset);
}

}  // namespace pelkam::convert
