// The HTTP pieces every HTTP-based backend shares: the one way their client is built, and the loop
// that streams a reply body into a byte sink.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>

#include "core/async/cancel.hpp"
#include "core/error.hpp"
#include "core/io/byte_stream.hpp"
#include "core/net/http_client.hpp"

namespace zav {

inline constexpr std::string_view kHttpUserAgent = "ZAV-Courier/0.3.7";

// The client options of a site connection: the connect time-out given, a read time-out of 120 s
// without data, pooled connections idle for over 60 s not reused, no total time-out (a transfer
// that keeps moving is never cut off), the program's user agent, certificates checked, no redirects.
HttpClientOptions site_http_options(std::chrono::milliseconds connect_timeout);

// A client with site_http_options. Failure: CoreError::Connection "cannot set up HTTPS: {}".
Result<std::shared_ptr<HttpClient>> build_http_client(asio::any_io_executor executor,
                                                      std::chrono::milliseconds connect_timeout);

// Streams the rest of the body into `sink` piece by piece (one piece held at a time; a sink that
// takes chunks keeps each piece's block), then flushes it, and answers the bytes written. Cancelling `cancel`
// while a piece is awaited answers CoreError::Cancelled (bytes already written stay written); a body failure
// answers the client's classified error (a stalled server: "the server did not answer in time"); a sink
// failure its own error. The response is dropped before the answer, aborting whatever was not read.
Task<Result<std::uint64_t>> read_body_chunk(HttpResponse response, ByteSink& sink, CancellationToken cancel);

// Whether a reply to a ranged GET from `offset` is the 206 whose Content-Range starts exactly
// there ("bytes {offset}-…"): only then may its bytes be written after the offset.
bool range_starts_at(const HttpResponse& reply, std::uint64_t offset);

}  // namespace zav
