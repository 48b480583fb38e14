// Where a followed redirect goes and what goes with it. HttpClient follows redirects itself (not
// libcurl) so that it decides per hop: a request begun on https stays on https, and headers
// marked sensitive, the login and the Authorization / Cookie headers never reach another origin
// (scheme, host and port). Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/net/http_types.hpp"

namespace zav::detail {

// The most redirects one request follows.
inline constexpr int kMaxRedirects = 10;

// 301, 302, 303, 307 and 308 are followed (when the reply names its target).
bool is_followed_redirect(std::uint16_t status);

// The request to send next for a redirect reply to `sent` with this Location. None when it cannot
// be repeated (a streamed body asked to go again). Fails with CoreError::Protocol for a target that
// is not http or https, or not https while `https_only`.
Result<std::optional<HttpRequest>> redirected_request(const HttpRequest& sent, std::uint16_t status,
                                                      std::string_view location, bool https_only);

}  // namespace zav::detail
