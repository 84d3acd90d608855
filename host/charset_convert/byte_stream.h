// SPDX-License-Identifier: MIT
// Where the converter's bytes come from and go to.
#ifndef PELKAM_CHARSET_CONVERT_BYTE_STREAM_H
#define PELKAM_CHARSET_CONVERT_BYTE_STREAM_H

#include <cstddef>
#include <cstdint>

namespace pelkam::convert {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes (size > 0); 0 means the end. Throws Failure.
  virtual size_t Read(uint8_t* data, size_t size) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes. Throws Failure.
  virtual void Write(const uint8_t* data, size_t size) = 0;
};

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_BYTE_STREAM_H
