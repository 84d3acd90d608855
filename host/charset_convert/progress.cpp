// SPDX-License-Identifier: MIT
#include "progress.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace pelkam::convert {

namespace {

// Turns a running byte count into a one-line report of amount, speed and time left. Add() counts
// and, on a terminal, redraws the line at intervals; Say() and Finish() write through the same
// writer_ and use drawn_ to tell whether a progress line must be overwritten first. Line() builds
// the text from done_ and the time since start_.
std::string Amount(double bytes) {
  const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(units)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

std::string Duration(double seconds) {
  // Rounded before it is split, so 59.6 seconds gives 1:00 and not 0:60.
  const auto whole = static_cast<uint64_t>(std::llround(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60),
                  static_cast<unsigned long long>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  }
  return text;
}

}  // namespace

// start_ calls clock_, so clock_ must stay declared before it. lastDrawn_ begins at start_, which
// holds the first redraw back for a full interval.
Progress::Progress(std::optional<uint64_t> total, bool terminal, Clock clock, Writer writer)
    : total_(total),
      terminal_(terminal),
      clock_(std::move(clock)),
      writer_(std::move(writer)),
      start_(clock_()),
      lastDrawn_(start_) {}

void Progress::Add(uint64_t bytes) {
  done_ += bytes;
  if (!terminal_) return;
  const auto now = clock_();
  if (now - lastDrawn_ < kRedrawInterval) return;
  lastDrawn_ = now;
  drawn_ = true;
  // Back to the line's start, and clear what a longer line left.
  std::string text = "\r";
  text += Line(false);
  text += "\033[K";
  writer_(text);
}

void Progress::Say(const std::string& message) {
  std::string text = drawn_ ? "\r\033[K" : "";
  text += message;
  text += "\n";
  writer_(text);
  // The cursor is on a fresh line now, so nothing needs clearing until Add() draws again.
  drawn_ = false;
}

void Progress::Finish() {
  std::string text = drawn_ ? "\r" : "";
  text += Line(true);
  text += terminal_ ? "\033[K\n" : "\n";
  writer_(text);
}

std::string Progress::Line(bool final) const {
  const double seconds = std::chrono::duration<double>(clock_() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
  std::string line = "charset-convert: " + Amount(static_cast<double>(done_));
  if (total_ && !final) {
    line += " of " + Amount(static_cast<double>(*total_));
    if (*total_ > 0) {
      // Whole-number division rounds down: 3 of 8 bytes shows 37%.
      line += " (" + std::to_string(done_ * 100 / *total_) + "%)";
    }
  }
  if (final) {
    char text[32];
    std::snprintf(text, sizeof text, " in %.1f s", seconds);
    line += text;
  }
  if (seconds > 0) line += ", " + Amount(rate) + "/s";
  // An input that grew can take done_ past the total, where the unsigned subtraction would wrap to
  // a huge time.
  if (total_ && !final && rate > 0 && done_ <= *total_) {
    line += ", " + Duration(static_cast<double>(*total_ - done_) / rate) + " left";
  }
  return line;
}

}  // namespace pelkam::convert
