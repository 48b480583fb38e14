/*
 * Lets GLib split the list and decode each URI, then keeps the local paths; an empty list gives an
 * empty vector.
 */
#include "platform/webview/uri_list.hpp"

#include <glib.h>

namespace zav::webview {

std::vector<std::string> paths_from_uri_list(std::string_view text) {
  std::vector<std::string> paths;
  const std::string list(text);  // GLib wants it NUL-terminated
  gchar** uris = g_uri_list_extract_uris(list.c_str());
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*uri, &host, nullptr);  // file:// only, percent-decoded
    const bool local = host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0;
    if (path && local && g_utf8_validate(path, -1, nullptr)) paths.emplace_back(path);
    // Freed on each pass, kept or not; path and host may be null, which g_free accepts.
    g_free(path);
    g_free(host);
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace zav::webview
