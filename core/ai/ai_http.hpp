// What every request to an AI provider shares: the client (20 s to connect, 300 s for the whole
// exchange, no user agent or other header of its own), the base address as typed, the key header,
// and the one sender that reads and classifies every reply. Used by the chat turn and the model list.
//
// Keys travel only in headers marked sensitive; a key holding control bytes makes the request fail
// when sent (the client refuses the header, naming it, never quoting it). Plain http goes only to
// this computer (core/net/loopback.hpp). No failure text carries a key: the sender removes the
// values of the request's sensitive headers from every text a provider sends back.
// Threads: any; one client per call, dropped with it. Errors: CoreError as documented per function.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/json/value.hpp"
#include "core/net/http_client.hpp"

namespace zav {

inline constexpr std::string_view kAnthropicVersion = "2026-10-21";
// The provider's public API endpoint (the address the fallback rule compares with).
inline constexpr std::string_view kAnthropicEndpoint = "https://api.anthropic.com";

// Connect time-out 20 s, total 300 s, no user agent.
HttpClientOptions ai_http_options();
// Failure: CoreError::Connection with the client's own text.
Result<std::shared_ptr<HttpClient>> ai_http_client(asio::any_io_executor executor,
                                                   HttpClientOptions options = ai_http_options());

// White space trimmed at both ends, then every trailing "/" removed; empty stays empty.
std::string trim_base_url(std::string_view base_url);

// The header "x-api-key" with the key, marked sensitive.
void set_api_key_header(HttpRequest& request, std::string_view key);

// Sends the request and reads its reply as JSON (a body that is not JSON counts as null).
// Failures, {name} being the connection's label:
//   time-out                      Connection "{name} did not answer in time"
//   cannot connect                Connection "could not reach {name}: {error}"
//   any other send failure        Connection "{name}: {error}" (a refused plain http address too)
//   body cannot be read           Connection with the client's text alone
//   401/403 Auth "{name} rejected the API key: {message}"; 404 Invalid "{name}: not found
//   ({message}). Check the base URL and model name."; 429 Connection "{name} is rate limiting
//   requests: {message}"; other non-2xx Protocol "{name} returned HTTP {status}: {message}", the
//   message being the first string at /error/message, /message, /error, else the body's first 300
//   characters.
Task<Result<json::Value>> send_ai_request(HttpClient& client, HttpRequest request, std::string name);

// The message of a failed reply, as above (exposed for tests).
std::string ai_error_message(const json::Value& body, std::string_view text);

}  // namespace zav
