// SPDX-License-Identifier: MIT
// File names in messages, quoted as the GNU tools quote them: as they are
// when nothing in them could mislead, else in shell quotes that a user can
// paste back, control characters and bytes that are no UTF-8 spelled out
// ("'a'$'\n''b'").
#ifndef PELKAM_CHARSET_CONVERT_QUOTING_H
#define PELKAM_CHARSET_CONVERT_QUOTING_H

#include <string>
#include <string_view>

namespace pelkam::convert {

std::string QuotedName(std::string_view name);

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_QUOTING_H
