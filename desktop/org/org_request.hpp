// The one routine that talks to the organisation server, and its mapping of answers to CoreError
// kinds. A call copies the server address and the token under the session lock and holds no lock
// while it waits. The URL is "{server}/api/v1{path}": callers build `path` with org_segment for
// every piece that comes from an id or a name. The token goes only in the Authorization header
// (marked sensitive, so never logged). A 401 to a request that carried the token, and any refusal
// with the code "BLOCKED", end the session (org_lock_out) before the error is answered.
// Errors: Connection "cannot reach the organisation server: {}" when no answer comes (20 s at most),
// then by status: 400 Invalid, 401 Auth (with a token) or Permission, 403 Permission, 404 NotFound,
// any other Connection "the organisation server answered {status}: {message}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/json/value.hpp"

namespace zav::desktop {

class OrgState;

// `method` "GET", "POST", "PUT"…; `path` begins with "/"; `body` sent as JSON when given. A reply
// body that is empty or not JSON reads as null.
Task<Result<json::Value>> org_request(OrgState& org, std::string method, std::string path,
                                      std::optional<json::Value> body = std::nullopt);

// A piece of a path from an id or a name, percent-encoded with "/" included ("." and ".." whole).
std::string org_segment(std::string_view text);

// The error's own text, then each cause that the text does not contain already, after ": ".
std::string error_chain_text(const CoreError& error);

// The text under "message" of an error body that is an object, else `fallback`.
std::string error_body_message(const json::Value& body, std::string_view fallback);

// The server address, or Invalid "no organisation server is set".
Result<std::string> org_server_url(const OrgState& org);

// Reads a reply body: empty or not JSON gives null.
json::Value org_body_json(std::string_view text);

}  // namespace zav::desktop
