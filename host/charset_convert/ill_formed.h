// SPDX-License-Identifier: MIT
// Where an ill-formed sequence ends, for leaving it out or replacing it.
// The plug-ins stop at the first byte of a character they refuse and judge
// it by the whole length its lead announces; skipping or replacing counts
// the way Unicode recommends for U+FFFD and the WHATWG Encoding standard
// requires: E2 41 is one sequence (E2) followed by A, while F0 80 80 is
// three, since 80 cannot follow F0.
#ifndef PELKAM_CHARSET_CONVERT_ILL_FORMED_H
#define PELKAM_CHARSET_CONVERT_ILL_FORMED_H

#include <cstddef>
#include <cstdint>

#include "route.h"

namespace pelkam::convert {

// The length of the ill-formed sequence at `data` (count >= 1 bytes from
// there to the end of what is known), where a plug-in reading `form`
// refused a character, or found one cut off at the end of the input:
// - UTF-8: the maximal subpart, the longest start of a well-formed
//   character there (at least the one byte);
// - UTF-16: the unit (a lone surrogate), or all that is left at the end
//   (an odd byte, or a high surrogate with or without one byte of another).
size_t IllFormedLength(InputForm form, const uint8_t* data, size_t count);

struct EncodedCharacter {
  uint8_t bytes[3];
  size_t size;
};

// U+FFFD in `form`.
EncodedCharacter ReplacementCharacter(InputForm form);

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_ILL_FORMED_H
