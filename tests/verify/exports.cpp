// SPDX-License-Identifier: MIT
#include "exports.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "plugin_loader.h"

namespace pelkam::verify {

// Pairs each entry of model::kExports with the matching function of an opened plug-in, and looks
// such pairs up by name. The list is built on the first LoadedExports call and kept for the
// process. ExportNamed searches that same list, so it can be the call that triggers loading.
// Whether an export is stateless is decided from its model's charset alone.
bool LoadedExport::stateless() const { return std::string_view(model->charset) != "UTF-16"; }

const std::vector<LoadedExport>& LoadedExports() {
  static std::vector<host::CharsetPlugin> plugins;
  static const std::vector<LoadedExport> exports = [] {
    std::vector<LoadedExport> loaded;
    for (const model::Export& e : model::kExports) {
      auto open = std::find_if(plugins.begin(), plugins.end(), [&](const host::CharsetPlugin& p) {
        return p.charset() == e.charset;
      });
      if (open == plugins.end()) {
        plugins.push_back(host::CharsetPlugin::Open(
            std::string(PELKAM_PLUGIN_DIR) + "/" + host::PluginFileName(e.charset), e.charset));
        // push_back may have reallocated the vector, so the iterator found above can't be used any
        // more.
        open = plugins.end() - 1;
      }
      const auto direction = e.toUtf8 ? host::Direction::ToUtf8 : host::Direction::FromUtf8;
      loaded.push_back({&e, open->function(direction), host::ExportName(e.charset, direction)});
    }
    return loaded;
  }();
  return exports;
}

const LoadedExport& ExportNamed(const std::string& suffix) {
  for (const LoadedExport& e : LoadedExports()) {
    if (e.name == "Pelkam_Charset_" + suffix) return e;
  }
  throw std::invalid_argument("no export named Pelkam_Charset_" + suffix);
}

}  // namespace pelkam::verify
