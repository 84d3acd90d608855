// SPDX-License-Identifier: MIT
// The six exports as loaded from this build's plug-ins, each next to its
// model, for tests that loop over all of them.
#ifndef PELKAM_TESTS_VERIFY_EXPORTS_H
#define PELKAM_TESTS_VERIFY_EXPORTS_H

#include <string>
#include <vector>

#include "harness.h"
#include "model.h"

namespace pelkam::verify {

struct LoadedExport {
  const model::Export* model;
  test::Function plugin;
  std::string name;  // "Pelkam_Charset_UTF_16BE_ToUTF8"

  // Only the mark plug-in's conversions differ between one call and many.
  bool stateless() const;
};

// Loads the plug-ins once per process; throws pelkam::host::PluginError.
const std::vector<LoadedExport>& LoadedExports();

// The export whose name ends in `suffix` ("UTF_16LE_ToUTF8").
const LoadedExport& ExportNamed(const std::string& suffix);

}  // namespace pelkam::verify

#endif  // PELKAM_TESTS_VERIFY_EXPORTS_H
