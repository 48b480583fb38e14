// Reading an http or https address for the services that choose between TLS and plain HTTP by
// host: plain http is allowed only to this machine's loopback addresses, matched as whole hosts
// ("localhost", 127.0.0.0/8, ::1), never by a piece of the text ("localhost.evil.com" is not one).
// Pure functions over text (libcurl's URL parser), any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zav {

struct HttpUrlParts {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // as the parser gives it: lower case, an IPv6 address in brackets
};

// The scheme and host of an absolute http or https address; CoreError::Invalid "not a web address:
// {}" for anything else (no host, another scheme, text the parser refuses).
Result<HttpUrlParts> parse_http_url(std::string_view url);

// "localhost", an IPv4 address in 127.0.0.0/8 or the IPv6 loopback (with or without brackets).
bool is_loopback_host(std::string_view host);

// The address parses, and uses https unless its host is a loopback one; else CoreError::Invalid
// with `https_message` (or the parser's message for an unreadable address).
Status require_https_unless_loopback(std::string_view url, std::string_view https_message);

}  // namespace zav
