// A site's proxy as the tunnel dials it: kind, address and the login with its password already
// read from the credential store. Plain values, safe to copy between threads; the password is a
// secret and must never be logged or shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/net/proxy_kind.hpp"

namespace zav {

struct ResolvedProxy {
  ProxyKind kind = ProxyKind::Socks5;
  std::string host;
  std::uint16_t port = 0;
  // Absent or empty: no login is offered to the proxy.
  std::optional<std::string> username;
  // Sent as the empty text when absent.
  std::optional<std::string> password;

  // A login is offered only for a present, non-empty user name.
  bool offers_login() const { return username && !username->empty(); }
  bool operator==(const ResolvedProxy&) const = default;
};

}  // namespace zav
