/*
 * Finds an embedded file by a linear scan of the table; if two entries share a path, the first
 * wins.
 */
#include "platform/webview/assets.hpp"

namespace zav::webview {

const EmbeddedFile* EmbeddedAssets::find(std::string_view request_path) const {
  if (request_path.starts_with('/')) request_path.remove_prefix(1);
  if (request_path.empty()) request_path = "index.html";
  for (const auto& file : files_)
    if (file.path == request_path) return &file;
  return nullptr;
}

}  // namespace zav::webview
