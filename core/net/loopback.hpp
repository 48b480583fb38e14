// Plain http only to this computer: an address whose scheme is http may name only a loopback host,
// matched exactly (never by a part of the name). check_plain_http_host lets an unreadable address
// pass (the client refuses it); require_https_unless_loopback refuses it with the caller's text.
// Pure functions (libcurl's URL parser), any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zav {

// "localhost" (any case), an IPv4 address of 127.0.0.0/8 in dotted form, or ::1 (with or without
// brackets). "localhost.example.com", "127.1" and "::ffff:127.0.0.1" are not.
bool is_loopback_host(std::string_view host);

// Refuses an http address whose host is not loopback: CoreError::Invalid "plain http is allowed only
// to this computer (localhost, 127.0.0.0/8 or ::1); use an https address". Every other address
// passes, also one that does not parse (the client refuses that itself when it sends).
Status check_plain_http_host(std::string_view url);

struct HttpUrlParts {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // as the parser gives it: lower case, an IPv6 address in brackets
};

// The scheme and host of an absolute http or https address; CoreError::Invalid "not a web address:
// {}" for anything else (no host, another scheme, text the parser refuses).
Result<HttpUrlParts> parse_http_url(std::string_view url);

// The address parses, and uses https unless its host is a loopback one; else CoreError::Invalid
// with `https_message` (or the parser's message for an unreadable address).
Status require_https_unless_loopback(std::string_view url, std::string_view https_message);

}  // namespace zav
