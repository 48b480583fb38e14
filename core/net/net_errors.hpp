// Network failures as CoreError kinds and texts, in one place per source: the HTTP client's
// failures by libcurl's result codes and HTTP error statuses by code (FTP's: core/fs/ftp/ftp_error.hpp).
// The kind decides what the user sees and whether the engine retries (Connection is retryable;
// Auth, Permission, NotFound, Protocol and Tls are not). Pure functions, any thread.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zav {

// A time-out (connect or read): Connection "the server did not answer in time". A failed TLS
// handshake or certificate check: Tls with the library's text. Everything else (no route, refused,
// reset, cut off): Connection with the library's text (`text`, or the code's own when empty).
CoreError classify_net_error(CURLcode code, std::string_view text);

// Whether a classified failure is one of reaching the server at all (the name did not resolve, or
// no connection could be made), as opposed to a failure once connected. Reads libcurl's own texts
// for those codes ("Could not resolve host: …", "Failed to connect to … port …").
bool is_connect_failure(const CoreError& e);

// A non-success HTTP status about `target` (the remote path): 401 Auth, 403 Permission, 404/410
// NotFound, 405/409/412/507 and other statuses below 500 Storage, 500 and above Connection.
CoreError http_status_error(std::uint16_t status, std::string_view target);

}  // namespace zav
