// Converts a text of any length through a plug-in's conversion functions
// with fixed buffers, so that memory stays flat, and gives the same bytes as
// one call over the whole text would, whatever the buffer size.
#ifndef PELKAM_CHARSET_CONVERT_STREAM_CONVERTER_H
#define PELKAM_CHARSET_CONVERT_STREAM_CONVERTER_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "pelkam/charset.h"

namespace pelkam::convert {

enum class InputForm { kUtf8, kUtf16BE, kUtf16LE };

// A conversion function and how it reads its input (for error messages).
struct Stage {
  Pelkam_Charset_ConversionFunction* convert = nullptr;
  InputForm input = InputForm::kUtf8;
};

// The functions that convert one text. The plug-ins keep no state, so what
// is true only of a text's start is kept here: `start` runs until it has
// consumed something, then `rest` takes over for the remainder (or
// `restAfterBigEndianMark` when the text opened with FE FF and
// `readsMark` is set). For fixed byte orders all three are the same.
struct Route {
  Stage start;
  Stage rest;
  Stage restAfterBigEndianMark;
  bool readsMark = false;
};

// Ill-formed input, or input that ends inside a character. what() reads
// "ill-formed UTF-8 at byte 1234: ED A0 80" or "incomplete character at end
// of input at byte 1234"; the caller adds the input's name.
class BadInput : public std::runtime_error {
 public:
  BadInput(const std::string& message, uint64_t offset)
      : std::runtime_error(message), offset_(offset) {}
  uint64_t offset() const { return offset_; }

 private:
  uint64_t offset_;
};

class StreamConverter {
 public:
  // Most bytes a single character needs in the output, a mark included
  // (UTF-16 FF FE and a surrogate pair).
  static constexpr size_t kMaxCharacterOutput = 6;
  // Most unread bytes a call can leave behind for want of input (a mark,
  // a high surrogate and one byte of its partner).
  static constexpr size_t kMaxPendingInput = 5;

  // Reads in pieces of at most `bufferSize` bytes and writes once the
  // output buffer (`bufferSize` bytes, at least kMaxCharacterOutput) cannot
  // take another character.
  StreamConverter(Route route, std::string inputCharsetName, size_t bufferSize);

  // Converts everything `source` holds as one text into `sink`. On bad
  // input, writes all that converted before it, then throws BadInput.
  // Failures of the source or sink pass through.
  void Convert(ByteSource& source, ByteSink& sink);

 private:
  [[noreturn]] void IllFormed(InputForm form, const uint8_t* at, size_t count,
                              uint64_t offset) const;

  Route route_;
  std::string inputCharsetName_;
  size_t readSize_;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
};

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_STREAM_CONVERTER_H
