// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

namespace pelkam::fuzz {

namespace {

// The four variables of one call, checked against each other afterwards.
Call Invoke(Function fn, const uint8_t*& inputCursor, size_t& inputCount, const Block& out,
            Input whole) {
  // The whole room is filled before each call, so the check after it can tell bytes the converter
  // wrote from bytes it left alone, even when a block is used for several calls.
  std::memset(out.data(), kCanary, out.size());
  const size_t countBefore = inputCount;
  const uint8_t* const cursorBefore = inputCursor;
  uint8_t* outputCursor = out.data();
  size_t outputCount = out.size();
  const int32_t result = fn(&inputCursor, &inputCount, &outputCursor, &outputCount);

  if (result != Pelkam_Charset_Complete && result != Pelkam_Charset_NeedMore &&
      result != Pelkam_Charset_Invalid) {
    Fail("result " + std::to_string(result) + " is none of 0, -1, -2", whole);
  }
  // The range is tested before the subtraction below, because a cursor that had moved backwards
  // would wrap to a huge size_t. Fail aborts, so the code after it can rely on the range.
  if (inputCursor < cursorBefore || inputCursor > cursorBefore + countBefore) {
    Fail("input cursor left the input", whole);
  }
  const auto consumed = static_cast<size_t>(inputCursor - cursorBefore);
  // With 10 bytes offered and the cursor moved by 4, the count must read 6.
  if (inputCount != countBefore - consumed) Fail("input cursor and count disagree", whole);
  if (outputCursor < out.data() || outputCursor > out.data() + out.size()) {
    Fail("output cursor left the room", whole);
  }
  const auto written = static_cast<size_t>(outputCursor - out.data());
  if (outputCount != out.size() - written) Fail("output cursor and count disagree", whole);
  // This covers only the unused part of the room; a write beyond the room is left to the block's
  // guard.
  if (!std::all_of(outputCursor, out.data() + out.size(), [](uint8_t b) { return b == kCanary; })) {
    Fail("a byte behind the written ones changed", whole);
  }
  if (result == Pelkam_Charset_Complete && inputCount != 0) {
    Fail("complete with input left", whole);
  }
  return {result, consumed, Bytes(out.data(), outputCursor)};
}

void Fill(const Block& block, Input bytes) {
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(block.data(), bytes.data(), bytes.size());
}

std::string& Context() {
  static std::string context;
  return context;
}

void Print(std::ostream& os, const Trace& trace) {
  for (const Call& call : trace) {
    os << "  {" << call.result << ", consumed " << call.consumed << ", wrote ["
       << ToHex(call.written) << "]}\n";
  }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define PELKAM_FUZZ_HEAP_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELKAM_FUZZ_HEAP_BLOCKS 1
#endif
#endif

#ifdef PELKAM_FUZZ_HEAP_BLOCKS
// The allocation ends exactly where the block does, so AddressSanitizer reports a read even one
// byte past it. The offset shifts the start to vary the alignment.
Block::Block(size_t size, size_t offset)
    : base_(new uint8_t[size + offset]), start_(base_ + offset), size_(size) {}

Block::~Block() { delete[] base_; }
#else
namespace {
// Mappings of blocks gone, kept for the next block of the same size:
// mapping and protecting pages for every block would cost more than the
// calls under test, most of all under qemu-user.
struct Mapping {
  uint8_t* base;
  // Length including the guard page; the constructor looks up a spare by it.
  size_t size;
};
std::vector<Mapping>& SpareMappings() {
  static std::vector<Mapping> spare;
  return spare;
}
}  // namespace

// Puts the block's end directly against an inaccessible page, so the first byte past it faults.
// The start therefore follows from the size and the offset is ignored. With 4096-byte pages, a
// size of 100 maps 8192 bytes and starts at base_ + 3996; a size of 0 maps the guard page alone.
Block::Block(size_t size, size_t /*offset*/) : size_(size) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t usable = (size + page - 1) / page * page;
  mappedSize_ = usable + page;
  std::vector<Mapping>& spare = SpareMappings();
  const auto reusable = std::find_if(spare.begin(), spare.end(),
                                     [&](const Mapping& m) { return m.size == mappedSize_; });
  if (reusable != spare.end()) {
    base_ = reusable->base;
    // Taken off the list so that two live blocks never share a mapping. Its last page is still
    // protected from its first use.
    spare.erase(reusable);
  } else {
    void* mapped =
        mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      std::perror("mmap");
      std::abort();
    }
    base_ = static_cast<uint8_t*>(mapped);
    if (mprotect(base_ + usable, page, PROT_NONE) != 0) {
      std::perror("mprotect");
      std::abort();
    }
  }
  start_ = base_ + usable - size;
}

Block::~Block() {
  constexpr size_t kMostSpare = 32;
  std::vector<Mapping>& spare = SpareMappings();
  if (spare.size() < kMostSpare) {
    spare.push_back({base_, mappedSize_});
  } else {
    munmap(base_, mappedSize_);
  }
}
#endif

Trace CallOnce(Function fn, Input input, size_t room, Layout layout) {
  const Block in(input.size(), layout.inputOffset);
  Fill(in, input);
  const Block out(room, layout.outputOffset);
  const uint8_t* cursor = in.data();
  size_t count = in.size();
  return {Invoke(fn, cursor, count, out, input)};
}

// Calls again while NeedMore comes with progress, which means the output filled up. Otherwise it
// delivers the second part, or ends if that has arrived. For E2 82 AC split at 2, a UTF-8 export
// first returns NeedMore with nothing consumed, then sees all three bytes. Each repeat needs a
// smaller count, so the loop ends.
Trace Stream(Function fn, Input input, size_t split, size_t room, Layout layout) {
  // The first part has a block of its own, so a read beyond it is caught
  // even though the rest follows in memory once it has arrived.
  const Block first(split, layout.inputOffset);
  Fill(first, input.first(split));
  const Block whole(input.size(), layout.inputOffset);
  Fill(whole, input);
  const uint8_t* cursor = first.data();
  size_t count = split;
  // With nothing left to arrive, a second delivery would only add a call without new input.
  bool arrived = split == input.size();
  const Block out(room, layout.outputOffset);  // refilled with the canary for each call
  Trace trace;
  for (;;) {
    const size_t before = count;
    trace.push_back(Invoke(fn, cursor, count, out, input));
    const Call& call = trace.back();
    if (call.result == Pelkam_Charset_Invalid) break;
    if (call.result == Pelkam_Charset_NeedMore && count != before) continue;
    if (arrived) break;
    // Moves to the same position in the full copy, keeping unread bytes. Of 10 bytes split at 4
    // with 3 consumed, the cursor lands at 3 and the count becomes 1 + 6 = 7.
    cursor = whole.data() + (cursor - first.data());
    count += input.size() - split;
    arrived = true;
  }
  return trace;
}

std::string ToHex(Input bytes) {
  std::string text;
  // Room for a space, two hex digits and the terminating null.
  char digits[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += digits;
  }
  return text;
}

void SetContext(std::string context) { Context() = std::move(context); }

void Fail(const std::string& what, Input input) {
  std::fprintf(stderr, "FUZZ FAILURE: %s\n  input (%zu bytes): [%s]\n  %s\n", what.c_str(),
               input.size(), ToHex(input).c_str(), Context().c_str());
  // The abort is what makes the fuzzer report the input as a crash.
  std::abort();
}

// Compares whole traces, so a differing number of calls counts as a disagreement too. The report
// is built only after a mismatch, which keeps agreeing inputs cheap.
void ExpectSame(const char* scenario, Input input, const Trace& actual, const Trace& expected) {
  if (actual == expected) return;
  std::ostringstream os;
  os << scenario << ": the plug-in and the model disagree\n plug-in:\n";
  Print(os, actual);
  os << " model:\n";
  Print(os, expected);
  Fail(os.str(), input);
}

}  // namespace pelkam::fuzz
