// SPDX-License-Identifier: MIT
// The six exports as the plug-in sources define them, each beside its model,
// in the order of the model's table.
#ifndef PELKAM_FUZZ_EXPORTS_H
#define PELKAM_FUZZ_EXPORTS_H

#include <array>

#include "fuzz_support.h"
#include "model.h"
#include "pelkam/charset.h"

namespace pelkam::fuzz {

struct ExportPair {
  const char* name;
  Function plugin;
  Function model;
};

inline constexpr std::array<ExportPair, 6> kExportPairs = {{
    {"Pelkam_Charset_UTF_16BE_ToUTF8", &Pelkam_Charset_UTF_16BE_ToUTF8, &model::Utf16BEToUtf8},
    {"Pelkam_Charset_UTF_16BE_FromUTF8", &Pelkam_Charset_UTF_16BE_FromUTF8, &model::Utf8ToUtf16BE},
    {"Pelkam_Charset_UTF_16LE_ToUTF8", &Pelkam_Charset_UTF_16LE_ToUTF8, &model::Utf16LEToUtf8},
    {"Pelkam_Charset_UTF_16LE_FromUTF8", &Pelkam_Charset_UTF_16LE_FromUTF8, &model::Utf8ToUtf16LE},
    {"Pelkam_Charset_UTF_16_ToUTF8", &Pelkam_Charset_UTF_16_ToUTF8, &model::Utf16ToUtf8},
    {"Pelkam_Charset_UTF_16_FromUTF8", &Pelkam_Charset_UTF_16_FromUTF8, &model::Utf8ToUtf16},
}};

}  // namespace pelkam::fuzz

#endif  // PELKAM_FUZZ_EXPORTS_H
