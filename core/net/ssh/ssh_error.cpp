#include "core/net/ssh/ssh_error.hpp"

#include <array>
#include <string>

namespace zav::ssh {

CoreError classify_ssh_error(std::string_view text, bool socket_gone) {
  static constexpr std::string_view kSocketPrefix = "Socket error: ";
  if (text.starts_with(kSocketPrefix))
    return CoreError::connection(std::string(text.substr(kSocketPrefix.size())));
  // libssh's texts for a connection that went away (opening it, or while it was in use).
  static constexpr std::array<std::string_view, 8> kLost = {
      "Connection refused", "Timeout connecting", "Socket exception",   "Disconnected",
      "disconnected",       "Connection closed",  "Remote host closed", "timed out"};
  for (auto needle : kLost)
    if (text.find(needle) != std::string_view::npos) return CoreError::connection(std::string(text));
  if (socket_gone) return CoreError::connection(std::string(text));
  return CoreError::protocol(std::string(text));
}

CoreError ssh_error_to_core(ssh_session session, std::string_view fallback) {
  std::string text = session ? ssh_get_error(session) : "";
  if (text.empty()) text = fallback;
  // A key-exchange failure also closes the socket, so the text decides, not the socket state.
  return classify_ssh_error(text, false);
}

}  // namespace zav::ssh
