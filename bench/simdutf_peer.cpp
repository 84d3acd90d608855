// SPDX-License-Identifier: MIT
#include "simdutf_peer.h"

#ifdef PELKAM_BENCH_SIMDUTF
#include <simdutf.h>

#include <string>
#endif

namespace pelkam::bench {

#ifdef PELKAM_BENCH_SIMDUTF
namespace {

// On success `count` is the output written, in units: 7 UTF-16 units become 14 bytes. On an error
// it is the position in the input instead, so it goes into the message and `written` is 0.
Outcome Report(simdutf::result result, size_t unitBytes) {
  if (result.error == simdutf::error_code::SUCCESS) return {result.count * unitBytes, {}};
  return {0, "error " + std::to_string(static_cast<int>(result.error)) + " at input unit " +
                 std::to_string(result.count)};
}

// The closures hold a plain pointer to the kernel, which is one of simdutf's static objects and
// outlives them. simdutf counts UTF-16 in units, so those input sizes are halved, and UTF-8 output
// is reported with a unit of 1 byte.
ConvertFunction Kernel(const simdutf::implementation* kernel, Direction direction) {
  switch (direction) {
    case Direction::Utf8ToUtf16LE:
      return [kernel](auto in, auto out) {
        return Report(kernel->convert_utf8_to_utf16le_with_errors(
                          reinterpret_cast<const char*>(in.data()), in.size(),
                          reinterpret_cast<char16_t*>(out.data())),
                      2);
      };
    case Direction::Utf8ToUtf16BE:
      return [kernel](auto in, auto out) {
        return Report(kernel->convert_utf8_to_utf16be_with_errors(
                          reinterpret_cast<const char*>(in.data()), in.size(),
                          reinterpret_cast<char16_t*>(out.data())),
                      2);
      };
    case Direction::Utf16LEToUtf8:
      return [kernel](auto in, auto out) {
        return Report(kernel->convert_utf16le_to_utf8_with_errors(
                          reinterpret_cast<const char16_t*>(in.data()), in.size() / 2,
                          reinterpret_cast<char*>(out.data())),
                      1);
      };
    case Direction::Utf16BEToUtf8:
      return [kernel](auto in, auto out) {
        return Report(kernel->convert_utf16be_to_utf8_with_errors(
                          reinterpret_cast<const char16_t*>(in.data()), in.size() / 2,
                          reinterpret_cast<char*>(out.data())),
                      1);
      };
  }
  return {};
}

}  // namespace

std::vector<Converter> SimdutfConverters(Direction direction) {
  std::vector<Converter> kernels;
  for (const char* name : {"westmere", "haswell"}) {
    const simdutf::implementation* kernel = simdutf::get_available_implementations()[name];
    // Null means that simdutf was built without this kernel. One that is built in may still need
    // instructions the processor lacks, and calling it would then crash, so it gets no column.
    if (kernel == nullptr || !kernel->supported_by_runtime_system()) continue;
    kernels.push_back({std::string("simdutf-") + name, Kernel(kernel, direction)});
  }
  return kernels;
}
#else
// An empty list lets callers add these converters without a condition of their own.
std::vector<Converter> SimdutfConverters(Direction /*direction*/) { return {}; }
#endif

}  // namespace pelkam::bench
