// SPDX-License-Identifier: MIT
// Which conversion functions carry one text from its charset to the
// output's, and in which order.
#ifndef PELKAM_CHARSET_CONVERT_ROUTE_H
#define PELKAM_CHARSET_CONVERT_ROUTE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "charsets.h"
#include "pelkam/charset.h"

namespace pelkam::convert {

class PluginShelf;

enum class InputForm { kUtf8, kUtf16BE, kUtf16LE };

// Called as the plug-ins' exports are, with their contract.
using Conversion = std::function<int32_t(const uint8_t**, size_t*, uint8_t**, size_t*)>;
// A conversion whose output is its input, without the output: moves the
// input cursor over what is well-formed and returns what the conversion
// would with room for all of it.
using Check = std::function<int32_t(const uint8_t**, size_t*)>;

// A conversion function and how it reads its input (for error messages,
// and for finding where an ill-formed sequence ends).
struct Stage {
  Conversion convert;
  InputForm input = InputForm::kUtf8;
  // For UTF-8 to UTF-8: lets the caller pass on what is well-formed from
  // where it lies, instead of a copy.
  Check check{};
};

// The functions of one step over a text. The plug-ins keep no state, so
// what is true only of a text's start is kept here: `start` runs until it
// has consumed something, then `rest` takes over for the remainder (or
// `restAfterBigEndianMark` when the text opened with FE FF and `readsMark`
// is set). For fixed byte orders all three are the same.
struct Step {
  Stage start;
  Stage rest;
  Stage restAfterBigEndianMark;
  bool readsMark = false;
};

// `first` reads the input. Between two UTF-16 forms it writes UTF-8, the
// charset service's pivot, and `second` turns that into the output.
struct Route {
  Step first;
  std::optional<Step> second;
};

// Loads every plug-in the pair needs, before anything is converted, so a
// missing one stops the run before any output. Throws Failure
// (ExitStatus::kPlugin).
Route RouteFor(PluginShelf& shelf, Charset from, Charset to);

// UTF-8 to UTF-8 as a conversion function, with the plug-ins' contract
// (cursors, results, order of the checks): a UTF-8 to UTF-16 export (a
// plug-in's vector code, which judges whole blocks at once) checks the
// text into a scratch buffer, and what it took, well-formed, is copied as
// it is. Where it stops, the character there is judged alone, on all
// that is left: ill-formed, cut off, or too long for the room.
class Utf8Copy {
 public:
  // The most UTF-8 checked in one call of the export; its UTF-16 takes
  // twice as much scratch at most.
  static constexpr size_t kPiece = size_t{16} * 1024;

  explicit Utf8Copy(Pelkam_Charset_ConversionFunction* fromUtf8);

  int32_t operator()(const uint8_t** input, size_t* inputCount, uint8_t** output,
                     size_t* outputCount);
  // The same with room for all and nothing copied.
  int32_t Check(const uint8_t** input, size_t* inputCount);

 private:
  int32_t Run(const uint8_t** input, size_t* inputCount, uint8_t** output, size_t* outputCount);

  Pelkam_Charset_ConversionFunction* fromUtf8_;
  std::shared_ptr<std::vector<uint8_t>> scratch_;  // shared by the copies of one stage
};

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_ROUTE_H
