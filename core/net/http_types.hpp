// What an HTTP request and its client are made of: headers, login, body, limits and the client's
// fixed settings. Plain values; the login's password or token and any header marked sensitive are
// secrets and must never be logged or shown. A streamed body borrows the caller's ByteSource for
// the duration of HttpClient::send.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/io/byte_stream.hpp"

namespace zav {

// The size of the pieces a body moves in: a chunk, so a reply's piece goes on to a sink whole.
inline constexpr std::size_t kHttpPiece = kChunkSize;

struct HttpHeader {
  std::string name;
  std::string value;
  bool sensitive = false;  // never logged
  bool operator==(const HttpHeader&) const = default;
};

struct HttpBasicAuth {
  std::string user;
  std::string password;
};
struct HttpBearerAuth {
  std::string token;
};
using HttpAuth = std::variant<std::monostate, HttpBasicAuth, HttpBearerAuth>;

// A body read from a source as the request goes out; without a length it goes chunked (HTTP/1.1).
struct HttpStreamBody {
  ByteSource* source = nullptr;
  std::optional<std::uint64_t> length;
};
// No body, a body held in memory, or a streamed one.
using HttpBody = std::variant<std::monostate, std::string, HttpStreamBody>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  HttpAuth auth;
  HttpBody body;
  bool follow_redirects = false;  // only where a caller asks for it
  // A reply body longer than this fails (CoreError::Protocol) without being read further.
  std::optional<std::uint64_t> max_response_bytes;
};

struct HttpClientOptions {
  // Unset: the library's own default.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // A server that gives (or takes) no bytes for this long fails the request with "the server did
  // not answer in time"; time our own side holds the transfer up (a paused reader, a body source
  // still reading) does not count.
  std::optional<std::chrono::seconds> read_timeout;
  // Bounds each whole request, body included; unset for site connections.
  std::optional<std::chrono::milliseconds> total_timeout;
  // Pooled connections idle for longer are not used again.
  std::chrono::seconds idle_connection_age{60};
  // Empty: no User-Agent header.
  std::string user_agent;
  // A CA certificate file trusted beside the system's store (tests serve from a test CA).
  std::optional<std::string> extra_ca_file;
};

}  // namespace zav
