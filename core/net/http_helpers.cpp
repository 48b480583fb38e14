/*
 * Sets the options of site clients, pumps a reply body into a sink and tells whether a partial
 * reply fits the offset that was asked for. That last check belongs before the pump when a
 * transfer resumes, because read_body_chunk looks at neither the status nor the headers.
 */
#include "core/net/http_helpers.hpp"

#include <fmt/format.h>

#include <charconv>

#include "core/async/with_cancel.hpp"

namespace zav {

HttpClientOptions site_http_options(std::chrono::milliseconds connect_timeout) {
  HttpClientOptions o;
  o.connect_timeout = connect_timeout;
  o.read_timeout = std::chrono::seconds(120);
  o.total_timeout = std::nullopt;
  o.idle_connection_age = std::chrono::seconds(60);
  o.user_agent = std::string(kHttpUserAgent);
  return o;
}

Result<std::shared_ptr<HttpClient>> build_http_client(asio::any_io_executor executor,
                                                      std::chrono::milliseconds connect_timeout) {
  return HttpClient::create(std::move(executor), site_http_options(connect_timeout));
}

Task<Result<std::uint64_t>> read_body_chunk(HttpResponse response, ByteSink& sink, CancellationToken cancel) {
  std::uint64_t total = 0;
  for (;;) {
    ZAV_CO_TRY(OwnedChunk piece, co_await with_cancel(cancel, response.next_piece()));
    // An empty piece marks the end of the body.
    if (piece.empty()) break;
    // The length is read first, since the piece may be moved into the sink before it is counted.
    const std::size_t n = piece.len;
    // A sink that takes chunks keeps the piece's block: the reply is not copied again on its way.
    if (sink.takes_chunks())
      ZAV_CO_TRY_VOID(co_await sink.write_chunk(std::move(piece)));
    else
      ZAV_CO_TRY_VOID(co_await write_all(sink, piece.bytes()));
    total += n;
  }
  ZAV_CO_TRY_VOID(co_await sink.flush());
  co_return total;
}

bool range_starts_at(const HttpResponse& reply, std::uint64_t offset) {
  if (reply.status() != 206) return false;
  auto range = reply.header("content-range");
  if (!range) return false;
  std::string_view v = *range;
  while (!v.empty() && v.front() == ' ')
    v.remove_prefix(1);
  if (!v.starts_with("bytes ")) return false;
  v.remove_prefix(6);
  std::uint64_t first = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), first);
  return r.ec == std::errc() && r.ptr != v.data() + v.size() && *r.ptr == '-' && first == offset;
}

}  // namespace zav
