// SPDX-License-Identifier: MIT
// Converts a text of any length through the plug-ins' conversion functions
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
#include "route.h"

namespace pelkam::convert {

// What to do with an ill-formed sequence, or a character cut off at the end
// of the input.
enum class IllFormedAction {
  kStop,     // write what converted before it, then throw BadInput
  kSkip,     // leave it out and go on
  kReplace,  // write U+FFFD in its place and go on
};

struct ConversionSettings {
  IllFormedAction illFormed = IllFormedAction::kStop;
  // Drop a leading EF BB BF of UTF-8 input instead of converting it as U+FEFF.
  bool stripUtf8Signature = false;
};

// Ill-formed input, or input that ends inside a character, under
// IllFormedAction::kStop. what() reads "ill-formed UTF-8 at byte 1234:
// ED A0 80" or "incomplete character at end of input at byte 1234"; the
// caller adds the input's name.
class BadInput : public std::runtime_error {
 public:
  BadInput(const std::string& message, uint64_t offset)
      : std::runtime_error(message), offset_(offset) {}
  uint64_t offset() const { return offset_; }

 private:
  uint64_t offset_;
};

// The ill-formed sequences that one text held (skipped or replaced).
struct IllFormedCount {
  uint64_t sequences = 0;
  uint64_t firstOffset = 0;  // of the first one's first byte, when there is one
  bool endedInside = false;  // the last was a character cut off at the end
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
  // take another character. A route through UTF-8 has a buffer of that size
  // for the UTF-8 between its two steps as well.
  StreamConverter(Route route, std::string inputCharsetName, size_t bufferSize,
                  ConversionSettings settings = {});

  // Converts everything `source` holds as one text into `sink`. Under
  // IllFormedAction::kStop, on bad input writes all that converted before
  // it, then throws BadInput. Failures of the source or sink pass through.
  IllFormedCount Convert(ByteSource& source, ByteSink& sink);

 private:
  [[noreturn]] void IllFormed(InputForm form, const uint8_t* at, size_t count,
                              uint64_t offset) const;

  Route route_;
  std::string inputCharsetName_;
  ConversionSettings settings_;
  size_t readSize_;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;    // the output, or the UTF-8 between two steps
  std::vector<uint8_t> final_;  // the output behind a second step
};

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_STREAM_CONVERTER_H
