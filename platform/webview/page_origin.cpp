/*
 * Builds addresses on the program's own origin and tests whether an address belongs to it.
 * admits_commands combines that test with a lookup of the window label, and both must hold.
 */
#include "platform/webview/page_origin.hpp"

#include <glib.h>

#include <algorithm>

namespace zav::webview {

std::string page_url(std::string_view path) {
  std::string url(kPageOrigin);
  if (!path.starts_with('/')) url.push_back('/');
  url.append(path);
  return url;
}

bool is_own_page(std::string_view uri) {
  // GLib's parser needs a NUL-terminated text; one with an inner NUL is not a URI.
  if (uri.find('\0') != std::string_view::npos) return false;
  const std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool own = scheme && g_ascii_strcasecmp(scheme, std::string(kPageScheme).c_str()) == 0 && host &&
                   std::string_view(host) == kPageHost && !g_uri_get_userinfo(parsed) &&
                   g_uri_get_port(parsed) == -1;
  g_uri_unref(parsed);
  return own;
}

// The label must equal an entry exactly; an empty command_windows admits no page.
bool admits_commands(std::span<const std::string> command_windows, std::string_view window_label,
                     std::string_view page_uri) {
  const bool known_window = std::ranges::find(command_windows, window_label) != command_windows.end();
  return known_window && is_own_page(page_uri);
}

}  // namespace zav::webview
