// SPDX-License-Identifier: MIT
// --progress: how far the conversion is, on standard error.
#ifndef PELKAM_CHARSET_CONVERT_PROGRESS_H
#define PELKAM_CHARSET_CONVERT_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "byte_stream.h"

namespace pelkam::convert {

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Writer = std::function<void(const std::string&)>;

  // Redrawn at most this often, so that the terminal is not what limits the speed.
  static constexpr std::chrono::milliseconds kRedrawInterval{200};

  // `total` is the bytes of all inputs when each is a regular file. On a
  // terminal the line is redrawn in place as reading goes on; elsewhere
  // (a log, a pipe) only the final line is written.
  Progress(std::optional<uint64_t> total, bool terminal, Clock clock, Writer writer);

  void Add(uint64_t bytes);
  // Writes `message` and a newline on a line of its own, clearing the
  // progress line first; it is redrawn with the next read.
  void Say(const std::string& message);
  // The final line, ended by a newline.
  void Finish();

  // "1.5 MiB of 4.0 MiB (37%), 12.0 MiB/s, 0:02 left" and the like.
  std::string Line(bool final) const;

 private:
  std::optional<uint64_t> total_;
  bool terminal_;
  Clock clock_;
  Writer writer_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
  uint64_t done_ = 0;
  bool drawn_ = false;
};

// Counts what a source hands out.
class CountingSource : public ByteSource {
 public:
  CountingSource(ByteSource& source, Progress& progress) : source_(source), progress_(progress) {}
  size_t Read(uint8_t* data, size_t size) override {
    const size_t got = source_.Read(data, size);
    progress_.Add(got);
    return got;
  }

 private:
  ByteSource& source_;
  Progress& progress_;
};

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_PROGRESS_H
