// SPDX-License-Identifier: MIT
// One export against the model (PELKAM_FUZZ_EXPORT picks it by its index in
// the model's table). The first three bytes of the data choose the output
// room, where the input is split between two arrivals, and the alignment of
// input and output; the rest is the input. Both are driven the same way and
// must agree on every call's result, cursors and bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exports.h"
#include "fuzz_support.h"

namespace {

using namespace pelkam::fuzz;

constexpr ExportPair kExport = kExportPairs[PELKAM_FUZZ_EXPORT];
constexpr size_t kHeaderBytes = 3;

// Small rooms one by one, where a character stops fitting; larger ones in
// steps, so whole vector blocks fit or not; then room for everything.
size_t RoomFrom(uint8_t selector, size_t inputSize) {
  if (selector < 0x80) return selector;
  if (selector < 0xC0) return 128 + size_t{selector - 0x80u} * 32;
  return AmpleRoom(inputSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  const Input input(data + kHeaderBytes, size - kHeaderBytes);
  const size_t room = RoomFrom(data[0], input.size());
  const size_t split = size_t{data[1]} * (input.size() + 1) / 256;
  const Layout layout{size_t{data[2]} & 0x0F, size_t{data[2]} >> 4};
  SetContext(std::string(kExport.name) + ", room " + std::to_string(room) + ", split " +
             std::to_string(split) + ", input at +" + std::to_string(layout.inputOffset) +
             ", output at +" + std::to_string(layout.outputOffset));

  ExpectSame("one call", input, CallOnce(kExport.plugin, input, room, layout),
             CallOnce(kExport.model, input, room, layout));
  ExpectSame("one call, ample room", input,
             CallOnce(kExport.plugin, input, AmpleRoom(input.size()), layout),
             CallOnce(kExport.model, input, AmpleRoom(input.size()), layout));
  ExpectSame("split input, fixed room", input, Stream(kExport.plugin, input, split, room, layout),
             Stream(kExport.model, input, split, room, layout));
  return 0;
}
