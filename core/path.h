// Which way a routine converts: character by character only, or by vector
// blocks where the build has them. Both are instances of the same entry
// point, so a test can hold one against the other.
#ifndef PELKAM_CORE_PATH_H
#define PELKAM_CORE_PATH_H

#include "simd/isa.h"

namespace pelkam::charset {

enum class Path {
  Scalar,  // the character-at-a-time loop, the reference
  Vector,  // short calls by words, longer ones by blocks and the loop; Scalar without a layer
  Blocks,  // Vector without the short-call routine, so tests reach the blocks at every length
};

inline constexpr bool kHasVector = PELKAM_CHARSET_SIMD != 0;

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_PATH_H
