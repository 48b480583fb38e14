// The bytes of the proxy dialogues, without I/O: SOCKS5 (RFC 1928, login by RFC 1929) and HTTP
// CONNECT. Each builder answers the exact bytes to send; each parser judges exact bytes read.
// Failures are the tunnel's own CoreErrors (proxy_error texts, or Auth for login refusals).
// Pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/net/resolved_proxy.hpp"

namespace zav::proxy_wire {

// The longest HTTP reply head read before giving up (the bytes read including "\r\n\r\n").
inline constexpr std::size_t kHttpReplyHeadLimit = 16385;

// 05 02 00 02 when a login is offered, else 05 01 00.
std::string socks5_greeting(bool offer_login);

// The proxy's method choice (version, method). Answers whether a login must follow. A method the
// greeting did not offer, or a version other than 5, is "not a SOCKS5 proxy"; FF is Auth.
Result<bool> socks5_method_choice(std::array<std::uint8_t, 2> reply, bool offered_login);

// 01, user length, user, password length, password; either over 255 bytes fails.
Result<std::string> socks5_login(std::string_view user, std::string_view password);

// The login reply (version 01, status); a non-zero status is Auth.
Status socks5_login_reply(std::array<std::uint8_t, 2> reply);

// Host names over 255 bytes cannot be put into a SOCKS5 request.
Status socks5_check_host(std::string_view host);

// 05 01 00 03, host length, host, port (big-endian): the target always goes as a domain name.
Result<std::string> socks5_connect_request(std::string_view host, std::uint16_t port);

// How the bound address after a successful reply head is read.
struct BoundAddress {
  std::size_t fixed = 0;         // bytes to read and discard
  bool length_prefixed = false;  // read one length byte first, then that many + 2
};

// The connect reply head (version, reply, reserved, address type).
Result<BoundAddress> socks5_reply_head(std::array<std::uint8_t, 4> head, std::string_view host,
                                       std::uint16_t port);

// The text of a non-zero SOCKS5 reply code.
std::string_view socks5_reply_text(std::uint8_t code);

// Control bytes (CR and LF among them) and space would break the request line or inject headers.
Status http_check_host(std::string_view host);

// A user name with ':' cannot be told apart from its password in a Basic login: Auth.
Status http_check_login(const ResolvedProxy& proxy);

// "[host]:port" for IPv6 addresses (any ':' in the host), else "host:port".
std::string http_authority(std::string_view host, std::uint16_t port);

// The CONNECT request head, with Basic proxy authorisation when the proxy offers a login.
std::string http_connect_request(const ResolvedProxy& proxy, std::string_view host, std::uint16_t port);

// Judges a complete reply head: an "HTTP/1.x 200" status line succeeds, "HTTP/1.x 407" is Auth,
// anything else is refused (the first line in the text, control bytes escaped).
Status http_connect_reply(std::string_view head);

}  // namespace zav::proxy_wire
