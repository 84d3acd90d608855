// SPDX-License-Identifier: MIT
// Calls a conversion function the way a host does, in blocks sized so that
// AddressSanitizer flags the first byte read or written beyond the counts,
// and records everything a caller can observe. A broken promise of the
// contract (cursors and counts that disagree, a byte behind the written
// ones changed) aborts at once with the input in hex, as does a mismatch
// found by Expect*.
#ifndef PELKAM_FUZZ_SUPPORT_H
#define PELKAM_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ample_room.h"
#include "pelkam/charset.h"

namespace pelkam::fuzz {

using Function = Pelkam_Charset_ConversionFunction*;
using Bytes = std::vector<uint8_t>;
using Input = std::span<const uint8_t>;

inline constexpr uint8_t kCanary = 0xCC;

using test::AmpleRoom;

// `size` usable bytes whose end is the end of what may be touched. Under
// AddressSanitizer they are a heap block that starts `offset` bytes past an
// aligned address; without it (the aarch64 tree) they end at an inaccessible
// page, so a stray access faults there too, and where they start follows
// from the size alone.
class Block {
 public:
  Block(size_t size, size_t offset);
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block();
  uint8_t* data() const { return start_; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_;  // what was allocated or mapped
  size_t mappedSize_ = 0;
  uint8_t* start_;
  size_t size_;
};

// Where input and output start relative to 16-byte alignment, so the
// vector paths meet every misalignment.
struct Layout {
  size_t inputOffset = 0;
  size_t outputOffset = 0;
};

struct Call {
  int32_t result;
  size_t consumed;  // input bytes the cursor moved over in this call
  Bytes written;    // output bytes the cursor moved over in this call

  bool operator==(const Call&) const = default;
};
using Trace = std::vector<Call>;

// One call over the whole input with `room` bytes of output.
Trace CallOnce(Function fn, Input input, size_t room, Layout layout);

// A host's loop: the first `split` input bytes are there at first, the rest
// arrives once the call has taken all it can; every call gets `room` fresh
// bytes of output, and the loop goes on while a call makes progress.
Trace Stream(Function fn, Input input, size_t split, size_t room, Layout layout);

std::string ToHex(Input bytes);

// What Fail reports beside the input: how the target drives the calls.
void SetContext(std::string context);

[[noreturn]] void Fail(const std::string& what, Input input);

// Aborts naming `scenario` unless the two traces are the same.
void ExpectSame(const char* scenario, Input input, const Trace& actual, const Trace& expected);

}  // namespace pelkam::fuzz

#endif  // PELKAM_FUZZ_SUPPORT_H
