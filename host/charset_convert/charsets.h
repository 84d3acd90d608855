// SPDX-License-Identifier: MIT
// The charsets the program converts between, and how users may spell them.
#ifndef PELKAM_CHARSET_CONVERT_CHARSETS_H
#define PELKAM_CHARSET_CONVERT_CHARSETS_H

#include <array>
#include <optional>
#include <string_view>

namespace pelkam::convert {

enum class Charset { kUtf8, kUtf16, kUtf16BE, kUtf16LE };

inline constexpr std::array<Charset, 3> kPluginCharsets = {Charset::kUtf16, Charset::kUtf16BE,
                                                           Charset::kUtf16LE};

// "UTF-16BE" and so on: the name the plug-ins' exports and files are made from.
std::string_view CanonicalName(Charset charset);

// Matches without regard to case, '-' or '_': "utf16le", "UTF_16LE" and
// "UTF-16LE" are one charset.
std::optional<Charset> ParseCharset(std::string_view name);

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_CHARSETS_H
