// Which conversion functions carry one text from its charset to the
// output's, and in which order.
#ifndef PELKAM_CHARSET_CONVERT_ROUTE_H
#define PELKAM_CHARSET_CONVERT_ROUTE_H

#include <optional>

#include "charsets.h"
#include "pelkam/charset.h"

namespace pelkam::convert {

class PluginShelf;

enum class InputForm { kUtf8, kUtf16BE, kUtf16LE };

// A conversion function and how it reads its input (for error messages,
// and for finding where an ill-formed sequence ends).
struct Stage {
  Pelkam_Charset_ConversionFunction* convert = nullptr;
  InputForm input = InputForm::kUtf8;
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

// UTF-8 to UTF-8 as a conversion function: checks each character with the
// core's decoder and copies it, with the plug-ins' contract (cursors,
// results, order of the checks).
int32_t CopyUtf8(const uint8_t** input, size_t* inputCount, uint8_t** output, size_t* outputCount);

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_ROUTE_H
