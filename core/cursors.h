// SPDX-License-Identifier: MIT
// The four conversion variables, held in locals for the length of a call.
#ifndef PELKAM_CORE_CURSORS_H
#define PELKAM_CORE_CURSORS_H

#include <stddef.h>
#include <stdint.h>

namespace pelkam::charset {

// The routines work on a copy of the caller's cursors and store it back on
// every return. No caller can look at its variables before the call returns,
// so this is indistinguishable from updating them after every character; it
// also spares the compiler from reloading them after every output byte, as
// byte stores through the output cursor could otherwise alias them.
struct Cursors {
  const uint8_t* src;
  size_t left;  // input bytes from src on
  uint8_t* dst;
  size_t room;  // output bytes from dst on

  void Advance(size_t read, size_t written) {
    src += read;
    left -= read;
    dst += written;
    room -= written;
  }
};

class CallerCursors {
 public:
  CallerCursors(const uint8_t** input, size_t* inputCount, uint8_t** output, size_t* outputCount)
      : input_(input), inputCount_(inputCount), output_(output), outputCount_(outputCount) {}

  Cursors Load() const { return {*input_, *inputCount_, *output_, *outputCount_}; }

  void Save(const Cursors& c) const {
    *input_ = c.src;
    *inputCount_ = c.left;
    *output_ = c.dst;
    *outputCount_ = c.room;
  }

  int32_t Store(const Cursors& c, int32_t result) const {
    Save(c);
    return result;
  }

 private:
  const uint8_t** input_;
  size_t* inputCount_;
  uint8_t** output_;
  size_t* outputCount_;
};

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_CURSORS_H
