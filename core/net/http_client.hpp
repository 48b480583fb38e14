// The one HTTP client of the program (WebDAV, S3, device, organisation, AI, updates): libcurl's
// multi interface driven by Asio. A client owns its pool of connections; one client serves the
// operations of one backend (or service) and may be used by any number of tasks at once.
//
// Security: certificates and host names are always verified (system store, plus an optional extra
// CA file); only http and https; no proxy from the environment; redirects only when a request asks
// (then at most 10, never from https to http, sensitive headers and the login kept to one origin).
// Header names and values holding control bytes are refused before anything is sent.
//
// Errors: every failure is a classified CoreError (see net_errors.hpp): a time-out is Connection
// "the server did not answer in time", a failed TLS handshake or certificate is Tls, other
// transport failures Connection. A failing streamed request body ends the request unfinished (the
// server never sees a complete body) and answers the source's own error.
//
// Cancellation: send and next_chunk honour the awaiting coroutine's cancellation slot; pass a
// CancellationToken through with_cancel. A cancelled or dropped request is aborted and its
// connection is not reused. Dropping an HttpResponse before its end aborts the rest of the body.
//
// Back-pressure: a reply body is taken from the network only as fast as next_chunk is called
// (pieces of at most kHttpPiece bytes; reception pauses once 8 MiB wait and resumes below 2 MiB),
// and a streamed request body is read from its source only as fast as the network takes it (a few
// pieces read ahead). A reply's piece is copied once, from libcurl into a chunk block: next_piece
// hands that block on (a sink that takes chunks keeps it), next_chunk_into copies out of it and
// gives it back to be filled again.
//
// A request answers once the reply's head has arrived and, for a streamed body, the source has
// been read to its end (the source is then free again). A body held in memory may still be going
// out while the reply is read; a server that sends a large reply while still reading a *streamed*
// body (an echo) is not supported, as the source would have to stay borrowed past `send`.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/net/http_types.hpp"

namespace zav {

namespace detail {
struct CurlTransfer;
class CurlMulti;
}  // namespace detail

class HttpResponse {
 public:
  // An empty response (status 0, no headers, no body), so that results holding one can be made
  // before they are filled.
  HttpResponse() = default;
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  std::uint16_t status() const { return status_; }
  // In the order received; names as the server wrote them.
  const std::vector<HttpHeader>& headers() const { return headers_; }
  // The first header of that name (compared without regard to case).
  std::optional<std::string_view> header(std::string_view name) const;

  // The next piece of the body, or none at its end. After the end or a failure: none.
  Task<Result<std::optional<Bytes>>> next_chunk();
  // The next piece in its own chunk block, or an empty chunk at the end.
  Task<Result<OwnedChunk>> next_piece();
  // The same into `piece` (what it held is replaced): true with the next piece in it, false at
  // the end (then `piece` is empty).
  Task<Result<bool>> next_chunk_into(Bytes& piece);
  // The rest of the body; more than `cap` bytes fails with CoreError::Protocol.
  Task<Result<Bytes>> read_all(std::size_t cap);
  // The rest of the body as text, decoded from the charset of the reply's content type (UTF-8
  // when none is named or it is unknown; ill-formed bytes become U+FFFD).
  Task<Result<std::string>> read_text(std::size_t cap);

 private:
  friend class HttpClient;
  explicit HttpResponse(std::shared_ptr<detail::CurlTransfer> t);
  std::shared_ptr<detail::CurlTransfer> transfer_;
  std::uint16_t status_ = 0;
  std::vector<HttpHeader> headers_;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  // Fails with CoreError::Connection "cannot set up HTTPS: {}" when the library cannot be set up.
  static Result<std::shared_ptr<HttpClient>> create(asio::any_io_executor executor,
                                                    HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientOptions& options() const { return options_; }

  // Sends the request and answers once the reply's head has arrived (and a streamed body's source
  // has been read to its end or is no longer wanted). The body is read with the response.
  Task<Result<HttpResponse>> send(HttpRequest request);

 private:
  HttpClient(std::shared_ptr<detail::CurlMulti> multi, HttpClientOptions options);
  // One transfer, redirects not followed.
  Task<Result<HttpResponse>> send_once(HttpRequest& request);
  std::shared_ptr<detail::CurlMulti> multi_;
  HttpClientOptions options_;
};

// Checks a header as it would go on the wire: a token for a name, no control bytes in the value.
Status check_http_header(std::string_view name, std::string_view value);

}  // namespace zav
