// Real proxies for the tests of one binary, started on first use on free ports of 127.0.0.1 with
// their configuration written to a temp folder, and stopped when the binary exits:
//   microsocks without login and with kProxyUser/kProxyPassword (SOCKS5, RFC 1929),
//   dante without login, refusing every target on `dante_blocked_port` by its rules,
//   dante with login kProxyUser/kProxyPassword (checked against a user that exists only in the
//   server's own mount namespace, where copies of the password files carrying it are bound over
//   /etc/passwd and /etc/shadow),
//   tinyproxy with Basic login kProxyUser/kProxyPassword, allowing CONNECT only to the echo port.
// Tunnels lead to `echo` (see echo_server.hpp). How to reach each is printed once at start.
#pragma once

#include <cstdint>
#include <string_view>

#include "tests/support/echo_server.hpp"

namespace zav::test {

inline constexpr std::string_view kProxyUser = "courier";
inline constexpr std::string_view kProxyPassword = "tunnel-s3cret";

struct ProxyServers {
  std::uint16_t socks_open = 0;   // microsocks, no login
  std::uint16_t socks_login = 0;  // microsocks, login required
  std::uint16_t dante = 0;        // dante, no login
  std::uint16_t dante_blocked_port = 0;
  std::uint16_t dante_login = 0;  // dante, login required
  std::uint16_t http_login = 0;   // tinyproxy, Basic login required
  std::uint16_t echo_port = 0;    // the tunnels' target
  std::uint16_t closed_port = 0;  // nothing listens here
};

// Starts the servers at the first call; throws (with the server's log) when one cannot start.
const ProxyServers& proxy_servers();

}  // namespace zav::test
