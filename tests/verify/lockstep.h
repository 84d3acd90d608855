// SPDX-License-Identifier: MIT
// Drives a plug-in's export and the model through the same sequence of
// calls, as a host does that offers its input in two parts and a fixed
// output buffer again and again, and compares every call.
#ifndef PELKAM_TESTS_VERIFY_LOCKSTEP_H
#define PELKAM_TESTS_VERIFY_LOCKSTEP_H

#include <cstddef>
#include <optional>
#include <string>

#include "bytes.h"
#include "harness.h"

namespace pelkam::verify {

struct Pieces {
  int32_t result;  // of the last call
  size_t consumed;
  test::Bytes written;  // over all calls
};

// Offers the first `split` input bytes, then the rest once a call stops with
// nothing more to do; calls again with `room` fresh bytes after every call
// that stopped for more having made progress. Each call of `plugin` must
// match the same call of `model` in result, all four variables and every
// byte of the room. Returns a description of the first difference, or the
// outcome over all calls.
struct Lockstep {
  std::optional<std::string> difference;
  Pieces pieces;
};
Lockstep DriveInLockstep(test::Function plugin, test::Function model, const test::Bytes& input,
                         size_t split, size_t room);

}  // namespace pelkam::verify

#endif  // PELKAM_TESTS_VERIFY_LOCKSTEP_H
