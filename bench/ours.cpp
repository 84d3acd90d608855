// SPDX-License-Identifier: MIT
#include "ours.h"

#include <algorithm>
#include <memory>
#include <string>

#include "plugin_loader.h"

namespace pelkam::bench {
namespace {

// Wraps a charset plug-in's conversion function as two benchmark converters, one giving it the
// whole output buffer in a single call, the other at most kChunkBytes per call. The plug-in moves
// the pointers and lowers the counts it is given; OneCall works out the written and consumed bytes
// from the counts left, Chunked carries the pointers over from call to call. Callers rely on the
// one-call converter being first in the list.
std::string Describe(int32_t result, size_t consumed, size_t inputBytes) {
  return "result " + std::to_string(result) + " after " + std::to_string(consumed) + " of " +
         std::to_string(inputBytes) + " input bytes";
}

Outcome OneCall(Pelkam_Charset_ConversionFunction* convert, std::span<const uint8_t> input,
                std::span<uint8_t> output) {
  const uint8_t* in = input.data();
  size_t inCount = input.size();
  uint8_t* out = output.data();
  size_t outCount = output.size();
  int32_t result = convert(&in, &inCount, &out, &outCount);
  Outcome outcome{output.size() - outCount, {}};
  // Complete is not enough: input left over is reported as an error too.
  if (result != Pelkam_Charset_Complete || inCount != 0) {
    outcome.error = Describe(result, input.size() - inCount, input.size());
  }
  return outcome;
}

// The way a streaming host drives a plug-in: a call per output chunk, each
// resuming where the one before stopped for want of room.
Outcome Chunked(Pelkam_Charset_ConversionFunction* convert, std::span<const uint8_t> input,
                std::span<uint8_t> output) {
  const uint8_t* in = input.data();
  size_t inCount = input.size();
  uint8_t* out = output.data();
  for (;;) {
    // The last chunk is whatever is left: 150000 bytes of output are offered as 65536, 65536 and
    // 18928.
    size_t room = std::min(kChunkBytes, static_cast<size_t>(output.data() + output.size() - out));
    size_t outCount = room;
    const uint8_t* before = in;
    int32_t result = convert(&in, &inCount, &out, &outCount);
    if (result == Pelkam_Charset_Complete) break;
    // NeedMore without any input consumed would repeat for ever, for instance once the output is
    // full and room is 0, so it ends the loop as an error.
    if (result != Pelkam_Charset_NeedMore || in == before) {
      return {static_cast<size_t>(out - output.data()),
              Describe(result, input.size() - inCount, input.size())};
    }
  }
  return {static_cast<size_t>(out - output.data()), {}};
}

}  // namespace

std::vector<Converter> OurConverters(const std::filesystem::path& pluginDir, Direction direction) {
  std::string_view charset = Utf16Charset(direction);
  // Shared, because std::function needs a callable that can be copied and both lambdas use the
  // same plug-in.
  auto plugin = std::make_shared<host::CharsetPlugin>(
      host::CharsetPlugin::Open(pluginDir / host::PluginFileName(charset), charset));
  Pelkam_Charset_ConversionFunction* convert =
      FromUtf8(direction) ? plugin->fromUtf8() : plugin->toUtf8();
  // Each converter holds the plug-in, so it stays loaded as long as either is used.
  return {
      {"ours", [plugin, convert](auto in, auto out) { return OneCall(convert, in, out); }},
      {"ours-64k", [plugin, convert](auto in, auto out) { return Chunked(convert, in, out); }},
  };
}

}  // namespace pelkam::bench
