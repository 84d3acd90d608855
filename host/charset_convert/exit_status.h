// SPDX-License-Identifier: MIT
// What the program's exit status tells, and the error that carries one.
#ifndef PELKAM_CHARSET_CONVERT_EXIT_STATUS_H
#define PELKAM_CHARSET_CONVERT_EXIT_STATUS_H

#include <stdexcept>
#include <string>

namespace pelkam::convert {

enum class ExitStatus : int {
  kSuccess = 0,
  kBadInput = 1,  // ill-formed input, or input that ends inside a character
  kUsage = 2,
  kPlugin = 3,    // a plug-in that is missing, cannot be loaded or lacks an export
  kInput = 4,     // an input that cannot be opened or read
  kOutput = 5,    // an output that cannot be created, written or closed
  kInternal = 6,  // anything else, such as memory running out
};

// Ends the run with `status`; what() is the message for standard error,
// which main() puts behind the program's name.
class Failure : public std::runtime_error {
 public:
  Failure(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_EXIT_STATUS_H
