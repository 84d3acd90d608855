// SPDX-License-Identifier: MIT
// Checks that hold for a conversion function whichever way it is reached:
// the core routine called directly, or a plug-in's export loaded by a host.
#ifndef PELKAM_TESTS_CHECKS_H
#define PELKAM_TESTS_CHECKS_H

#include <cstddef>

#include "bytes.h"
#include "harness.h"
#include "unit_order.h"

namespace pelkam::test {

// The shared tables, with the little-endian rows derived by swapping units.
void CheckUtf16ToUtf8Table(Function toUtf8, Order order);
void CheckUtf8ToUtf16Table(Function fromUtf8, Order order);

// For stateless conversions: any output room from the largest character up,
// and any split of the input, give what one call gives.
void CheckPiecesMatchOneCall(Function fn, const Bytes& text);

// Every scalar value, one call each with exactly the room it needs (and one
// byte less), against the encoders of the tests; then all of them in one
// text, there and back.
void CheckEveryScalarValue(Function fromUtf8, Function toUtf8, Order order, bool withMark);

// With an input count of `count`, no variable but the input count is read:
// the other three point at an inaccessible page.
void CheckReadsOnlyTheCount(Function fn, size_t count);

}  // namespace pelkam::test

#endif  // PELKAM_TESTS_CHECKS_H
