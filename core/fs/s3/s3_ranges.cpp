#include "core/fs/s3/s3_ranges.hpp"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <charconv>
#include <deque>
#include <memory>
#include <utility>

#include "core/async/channel.hpp"
#include "core/async/with_cancel.hpp"
#include "core/fs/s3/s3_send.hpp"
#include "core/net/http_helpers.hpp"

namespace zav::s3 {
namespace {

// One piece's bytes as its reply brings them: each chunk goes to the writer through the piece's
// channel, then its end (an empty chunk) or its failure. The channel closes when the piece's task
// ends, which is how the writer knows no task still runs.
using PieceItem = Result<OwnedChunk>;

class PieceSink final : public ByteSink {
 public:
  explicit PieceSink(UnboundedSender<PieceItem> tx) : tx_(std::move(tx)) {}
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    OwnedChunk chunk;
    chunk.block = new_chunk_block();
    chunk.len = std::min(data.size(), kChunkSize);
    std::copy_n(data.data(), chunk.len, chunk.block.get());
    const std::size_t n = chunk.len;
    tx_.send(std::move(chunk));
    co_return n;
  }
  bool takes_chunks() const override { return true; }
  Task<Status> write_chunk(OwnedChunk chunk) override {
    tx_.send(std::move(chunk));
    co_return Status{};
  }
  Task<Status> flush() override { co_return Status{}; }
  void end(Status how) {
    if (how)
      tx_.send(OwnedChunk{});
    else
      tx_.send(fail(std::move(how.error())));
  }

 private:
  UnboundedSender<PieceItem> tx_;
};

Task<void> fetch_piece(S3Site site, std::string path, std::uint64_t from, std::uint64_t to, S3Pairs condition,
                       UnboundedSender<PieceItem> tx, CancellationToken cancel) {
  PieceSink into(std::move(tx));
  const BucketKey where = split_bucket_key(path);
  S3Pairs headers{{"range", fmt::format("bytes={}-{}", from, to)}};
  headers.insert(headers.end(), condition.begin(), condition.end());
  const S3Pairs no_query;
  HttpBody no_body;
  auto response = co_await with_cancel(
      cancel, s3_send(site, "GET", where.bucket, where.key, no_query, headers, std::move(no_body)));
  if (!response) {
    into.end(fail(std::move(response.error())));
    co_return;
  }
  if (!range_starts_at(*response, from)) {
    into.end(fail(
        CoreError::protocol(fmt::format("the storage service did not send {} from byte {}", path, from))));
    co_return;
  }
  auto got = co_await read_body_chunk(std::move(*response), into, cancel);
  if (!got) {
    into.end(fail(std::move(got.error())));
  } else if (*got != to - from + 1) {
    into.end(fail(CoreError::transfer(fmt::format(
        "the storage service sent {} bytes of {} from byte {}, not {}", *got, path, from, to - from + 1))));
  } else {
    into.end(Status{});
  }
}

// What every piece after the first asks for: the object the first reply came from.
S3Pairs same_object(const HttpResponse& first) {
  if (auto etag = s3_header_text(first, "etag"); etag && !etag->empty())
    return {{"if-match", std::string(*etag)}};
  if (auto since = s3_header_text(first, "last-modified"); since && !since->empty())
    return {{"if-unmodified-since", std::string(*since)}};
  return {};
}

// A piece's chunks into the sink until its end; its failure, or the end of a task that sent none.
Task<Status> drain(ChannelReceiver<PieceItem>& piece, ByteSink& sink, const CancellationToken& cancel) {
  for (;;) {
    auto got = co_await piece.recv(asio::as_tuple(asio::use_awaitable));
    if (!std::get<1>(got)) co_return fail(CoreError::cancelled());
    ZAV_CO_TRY(OwnedChunk chunk, std::move(*std::get<1>(got)));
    if (chunk.empty()) co_return Status{};
    if (sink.takes_chunks())
      ZAV_CO_TRY_VOID(co_await write_chunk_or_cancel(sink, std::move(chunk), cancel));
    else
      ZAV_CO_TRY_VOID(co_await write_all(sink, chunk.bytes(), &cancel));
  }
}

// The first piece from the reply that carries the whole rest: its first kS3RangeSize bytes, then the
// reply is dropped (its connection closed) while the next pieces come on requests of their own.
Task<Status> first_piece(HttpResponse first, ByteSink& sink, const CancellationToken& cancel) {
  std::uint64_t got = 0;
  while (got < kS3RangeSize) {
    if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
    auto next = first.next_piece();
    ZAV_CO_TRY(OwnedChunk chunk, co_await with_cancel(cancel, std::move(next)));
    if (chunk.empty()) co_return fail(CoreError::connection("the storage service ended the reply early"));
    chunk.len = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.len, kS3RangeSize - got));
    got += chunk.len;
    if (sink.takes_chunks())
      ZAV_CO_TRY_VOID(co_await write_chunk_or_cancel(sink, std::move(chunk), cancel));
    else
      ZAV_CO_TRY_VOID(co_await write_all(sink, chunk.bytes(), &cancel));
  }
  co_return Status{};
}

}  // namespace

std::optional<std::uint64_t> body_length(const HttpResponse& reply) {
  auto length = reply.header("content-length");
  if (!length) return std::nullopt;
  std::string_view v = *length;
  while (!v.empty() && v.front() == ' ')
    v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ')
    v.remove_suffix(1);
  std::uint64_t n = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
  return n;
}

Task<Result<std::uint64_t>> download_in_ranges(S3Site site, std::string path, HttpResponse first,
                                               std::uint64_t offset, std::uint64_t end, ByteSink& sink,
                                               const CancellationToken& cancel) {
  const S3Pairs condition = same_object(first);
  // Nothing to tell the object by: only the one reply is sure to be one version of it.
  if (condition.empty()) co_return co_await read_body_chunk(std::move(first), sink, cancel);
  const asio::any_io_executor ex = co_await asio::this_coro::executor;
  CancellationToken pieces_cancel = cancel.child();
  std::deque<ChannelReceiver<PieceItem>> waiting;
  std::uint64_t next = offset + kS3RangeSize;  // the first byte no piece has asked for yet
  auto start_next = [&]() {
    if (next >= end) return;
    const std::uint64_t to = std::min(end, next + kS3RangeSize) - 1;
    auto piece = unbounded_channel<PieceItem>();
    waiting.push_back(std::move(piece.second));
    auto fetching = fetch_piece(site, path, next, to, condition, std::move(piece.first), pieces_cancel);
    asio::co_spawn(ex, std::move(fetching), asio::detached);
    next = to + 1;
  };

  start_next();
  // Every piece is checked whole (its size) before the next is written, so on success the sink
  // holds every byte from the offset to the end.
  Status outcome = co_await first_piece(std::move(first), sink, cancel);
  while (outcome && !waiting.empty()) {
    start_next();
    outcome = co_await drain(waiting.front(), sink, cancel);
    if (outcome) waiting.pop_front();
  }
  if (outcome) outcome = co_await sink.flush();
  // The download answers once no piece's task runs: each closes its channel as it ends.
  pieces_cancel.cancel();
  for (auto& piece : waiting) {
    for (;;) {
      auto got = co_await piece.recv(asio::as_tuple(asio::use_awaitable));
      if (!std::get<1>(got)) break;
    }
  }
  if (!outcome) co_return fail(std::move(outcome.error()));
  co_return end - offset;
}

}  // namespace zav::s3
