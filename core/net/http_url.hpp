// Reading an http or https address for the services that choose between TLS and plain HTTP by
// host: plain http is allowed only to this machine's loopback addresses (is_loopback_host, matched
// as whole hosts), and an address that does not read is refused here, not left to the client.
// Pure functions over text (libcurl's URL parser), any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/net/loopback.hpp"  // is_loopback_host

namespace zav {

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
