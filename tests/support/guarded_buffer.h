// SPDX-License-Identifier: MIT
// Buffers that sit right against an inaccessible page, so that a read or a
// write one byte outside them faults instead of passing unnoticed.
#ifndef PELKAM_TESTS_GUARDED_BUFFER_H
#define PELKAM_TESTS_GUARDED_BUFFER_H

#include <cstddef>
#include <cstdint>

namespace pelkam::test {

enum class Placement {
  EndsAtGuard,    // the byte after the buffer is inaccessible
  StartsAtGuard,  // the byte before the buffer is inaccessible
};

class GuardedBuffer {
 public:
  GuardedBuffer(size_t size, Placement placement);
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  ~GuardedBuffer();

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Once filled, an input buffer can be made read-only, so a stray write to
  // the input faults too.
  void MakeReadOnly();

  // An address whose every byte faults when touched.
  static const void* Inaccessible();

 private:
  uint8_t* base_ = nullptr;
  size_t mapped_ = 0;
  uint8_t* usable_ = nullptr;
  size_t usableSize_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace pelkam::test

#endif  // PELKAM_TESTS_GUARDED_BUFFER_H
