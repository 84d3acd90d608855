// SPDX-License-Identifier: MIT
// The three results of a conversion call, as the contract numbers them.
#ifndef PELKAM_CORE_RESULT_H
#define PELKAM_CORE_RESULT_H

#include <stdint.h>

#include "pelkam/charset.h"

namespace pelkam::charset {

inline constexpr int32_t kComplete = Pelkam_Charset_Complete;
inline constexpr int32_t kNeedMore = Pelkam_Charset_NeedMore;
inline constexpr int32_t kInvalid = Pelkam_Charset_Invalid;

}  // namespace pelkam::charset

#endif  // PELKAM_CORE_RESULT_H
