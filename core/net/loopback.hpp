// Plain http only to this computer: an address whose scheme is http may name only a loopback host,
// matched exactly (never by a part of the name). Pure functions, any thread.
#pragma once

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

}  // namespace zav
