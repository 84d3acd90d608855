// SPDX-License-Identifier: MIT
// Our plug-ins as converters: one call with ample room ("ours") and the
// streaming form, 64 KiB of room per call, resumed after each -1 ("ours-64k").
#ifndef PELKAM_BENCH_OURS_H
#define PELKAM_BENCH_OURS_H

#include <filesystem>
#include <vector>

#include "converters.h"

namespace pelkam::bench {

// Loads charset_utf_16le.so or charset_utf_16be.so from `pluginDir`; throws
// pelkam::host::PluginError.
std::vector<Converter> OurConverters(const std::filesystem::path& pluginDir, Direction direction);

}  // namespace pelkam::bench

#endif  // PELKAM_BENCH_OURS_H
