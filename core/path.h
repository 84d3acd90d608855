// SPDX-License-Identifier: MIT
// Which way a conversion runs: character by character only, or by vector
// blocks where the build has a layer. It chooses nothing else, so a test
// can hold one against the other through the function the plug-ins call.
#ifndef PELKAM_CORE_PATH_H
#define PELKAM_CORE_PATH_H

namespace pelkam::charset {

enum class Path {
  Scalar,  // the character-at-a-time loop, the reference
  Vector,  // short calls by words, longer ones by blocks and the loop; Scalar without a layer
};

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_PATH_H
