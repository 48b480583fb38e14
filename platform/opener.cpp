/*
 * Turns the target into a URI and asks GIO to launch its default application.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>

namespace zav::platform {

Status open_with_default_app(const std::string& target) {
  GError* error = nullptr;
  gchar* uri =
      target.starts_with('/') ? g_filename_to_uri(target.c_str(), nullptr, &error) : g_strdup(target.c_str());
  if (uri && g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    g_free(uri);
    return {};
  }
  g_free(uri);
  std::string text = error ? error->message : "no application is set up for it";
  if (error) g_error_free(error);
  return fail(CoreError::protocol(std::move(text)));
}

}  // namespace zav::platform
