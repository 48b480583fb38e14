// The transfers of S3Fs: streamed downloads (a resume only from a matching 206 reply), ranged
// previews, and uploads in one PUT below kS3PartSize or as a multipart upload whose parts go
// kS3PartsInFlight at a time. The source is read only on the caller's task (it may belong to a
// strand that other halves of the caller share); only the network sends run as tasks of their own.
#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "core/async/channel.hpp"
#include "core/async/with_cancel.hpp"
#include "core/fs/s3/s3_fs.hpp"
#include "core/fs/s3/s3_paths.hpp"
#include "core/fs/s3/s3_ranges.hpp"
#include "core/fs/s3/s3_send.hpp"
#include "core/fs/s3/s3_xml.hpp"
#include "core/io/memory_stream.hpp"
#include "core/net/http_helpers.hpp"

namespace zav::s3 {
namespace {

bool is_invalid_range(const CoreError& e) {
  return e.is(CoreError::Kind::Storage) && e.message().find("InvalidRange") != std::string::npos;
}

// A reply to a ranged request from `offset` > 0 must be a 206 starting there; a 200 carries the
// object from its first byte, which must never be taken for the bytes after the offset.
Status check_resumed(const HttpResponse& response, std::uint64_t offset, std::string_view path) {
  if (offset == 0 || range_starts_at(response, offset)) return {};
  return fail(
      CoreError::protocol(fmt::format("the storage service did not resume {} at byte {}", path, offset)));
}

std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

Task<Result<HttpResponse>> send_body(const S3Site& site, std::string_view method, std::string_view bucket,
                                     std::string_view key, const S3Pairs& query,
                                     std::span<const std::uint8_t> data, const CancellationToken& cancel) {
  SpanSource source(data);
  HttpBody body = HttpStreamBody{&source, data.size()};
  const S3Pairs no_headers;
  co_return co_await with_cancel(cancel,
                                 s3_send(site, method, bucket, key, query, no_headers, std::move(body)));
}

// What one part's sender reports back to the upload.
struct PartDone {
  std::uint32_t number = 0;
  std::size_t size = 0;
  Result<std::string> etag;  // or the part's failure
};

// One part, sent from a task of its own that owns everything it uses (the upload waits for every
// part it started, but a task abandoned from outside must not leave a sender holding its frame).
Task<void> send_part(std::shared_ptr<const S3Site> site, std::string bucket, std::string key, std::string id,
                     std::uint32_t number, Bytes data, CancellationToken stop,
                     UnboundedSender<PartDone> done) {
  const S3Pairs query{{"partNumber", std::to_string(number)}, {"uploadId", std::move(id)}};
  PartDone report;
  report.number = number;
  report.size = data.size();
  auto sent = co_await send_body(*site, "PUT", bucket, key, query, data, stop);
  if (!sent) {
    report.etag = fail(std::move(sent.error()));
  } else if (auto etag = s3_header_text(*sent, "etag"); etag && !etag->empty()) {
    report.etag = std::string(*etag);
  } else {
    report.etag =
        fail(CoreError::protocol(fmt::format("the storage service gave no ETag for part {}", number)));
  }
  done.send(std::move(report));
}

Task<void> abort_upload(const S3Site& site, std::string_view bucket, std::string_view key,
                        const std::string& id) {
  const S3Pairs query{{"uploadId", id}};
  const S3Pairs no_headers;
  HttpBody no_body;
  // Whatever the service answers, the upload has failed already.
  (void)co_await s3_send(site, "DELETE", bucket, key, query, no_headers, std::move(no_body));
}

Task<Status> complete_upload(const S3Site& site, std::string_view bucket, std::string_view key,
                             const std::string& id, const std::vector<std::string>& etags) {
  std::string body = "<CompleteMultipartUpload>";
  for (std::size_t i = 0; i < etags.size(); ++i)
    body +=
        fmt::format("<Part><PartNumber>{}</PartNumber><ETag>{}</ETag></Part>", i + 1, xml_escape(etags[i]));
  body += "</CompleteMultipartUpload>";
  const S3Pairs query{{"uploadId", id}};
  const S3Pairs no_headers;
  HttpBody text = std::move(body);
  ZAV_CO_TRY(HttpResponse response,
             co_await s3_send(site, "POST", bucket, key, query, no_headers, std::move(text)));
  // The service may report a failed completion inside a 200 reply.
  auto reply = co_await response.read_text(kS3ReplyCap);
  const std::string content = reply ? std::move(*reply) : std::string();
  if (content.find("<Error>") != std::string::npos)
    co_return fail(s3_error_from_xml(500, content, fmt::format("/{}/{}", bucket, key)));
  co_return Status{};
}

// The parts of a started upload: read in order on the caller's task, each sent by a task of its
// own, at most kS3PartsInFlight at once (so at most that many part buffers exist). Answers the
// ETags in part order, or the first failure once every part started has reported.
Task<Result<std::vector<std::string>>> send_parts(const S3Site& site, std::string_view bucket,
                                                  std::string_view key, const std::string& id, Bytes first,
                                                  ByteSource& source, const CancellationToken& cancel,
                                                  std::uint64_t& total) {
  auto executor = co_await asio::this_coro::executor;
  auto shared_site = std::make_shared<const S3Site>(site);
  auto channel = unbounded_channel<PartDone>();
  UnboundedSender<PartDone>& done_tx = channel.first;
  ChannelReceiver<PartDone>& done_rx = channel.second;
  const CancellationToken stop = cancel.child();
  std::vector<std::string> etags;
  std::optional<CoreError> failure;
  std::size_t in_flight = 0;

  auto take_report = [&](PartDone& report) {
    --in_flight;
    if (!report.etag) {
      // A part stopped because another one failed first says nothing new.
      if (!failure) failure = std::move(report.etag.error());
      stop.cancel();
      return;
    }
    etags[report.number - 1] = std::move(*report.etag);
    total += report.size;
  };
  auto wait_report = [&]() -> Task<void> {
    auto got = co_await done_rx.recv(asio::as_tuple(asio::use_awaitable));
    if (std::get<1>(got)) take_report(*std::get<1>(got));
  };

  bool more = true;
  std::uint32_t number = 0;
  while (more && !failure) {
    if (cancel.is_cancelled()) {
      failure = CoreError::cancelled();
      break;
    }
    if (in_flight == kS3PartsInFlight) {
      co_await wait_report();
      continue;
    }
    Bytes data;
    if (number == 0) {
      data = std::move(first);
    } else {
      auto read = co_await s3_read_part(source, kS3PartSize, &cancel);
      if (!read) {
        failure = std::move(read.error());
        break;
      }
      data = std::move(*read);
    }
    more = data.size() == kS3PartSize;
    if (data.empty()) break;
    ++number;
    etags.emplace_back();
    ++in_flight;
    asio::co_spawn(executor,
                   send_part(shared_site, std::string(bucket), std::string(key), id, number, std::move(data),
                             stop, done_tx),
                   asio::detached);
  }
  if (failure) stop.cancel();
  while (in_flight > 0)
    co_await wait_report();
  if (failure) co_return fail(std::move(*failure));
  co_return etags;
}

Task<Result<std::uint64_t>> multipart_upload(const S3Site& site, std::string_view bucket,
                                             std::string_view key, Bytes first, ByteSource& source,
                                             const CancellationToken& cancel) {
  const S3Pairs start_query{{"uploads", ""}};
  const S3Pairs no_headers;
  HttpBody no_body;
  ZAV_CO_TRY(HttpResponse started,
             co_await s3_send(site, "POST", bucket, key, start_query, no_headers, std::move(no_body)));
  ZAV_CO_TRY(std::string reply, co_await started.read_text(kS3ReplyCap));
  const std::optional<std::string> id = xml_first_text(reply, "UploadId");
  if (!id) co_return fail(CoreError::protocol("storage service gave no upload id"));

  std::uint64_t total = 0;
  auto etags = co_await send_parts(site, bucket, key, *id, std::move(first), source, cancel, total);
  // No co_await inside a conditional expression: g++ 12 mishandles its temporaries.
  Status done;
  if (etags) {
    done = co_await complete_upload(site, bucket, key, *id, *etags);
  } else {
    done = fail(std::move(etags.error()));
  }
  if (!done) {
    // The parts already stored stay on the service (and are billed) until the upload is aborted.
    co_await abort_upload(site, bucket, key, *id);
    co_return fail(std::move(done.error()));
  }
  co_return total;
}

}  // namespace

Task<Result<Bytes>> s3_read_part(ByteSource& source, std::size_t limit, const CancellationToken* cancel) {
  Bytes buffer(std::min<std::size_t>(limit, 1024 * 1024));
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled == buffer.size()) buffer.resize(std::min(limit, buffer.size() * 2));
    const std::span<std::uint8_t> rest = std::span(buffer).subspan(filled);
    Result<std::size_t> n = 0;
    if (cancel) {
      n = co_await read_or_cancel(source, rest, *cancel);
    } else {
      n = co_await source.read(rest);
    }
    if (!n) {
      const IoError* io = n.error().cause();
      if (io && io->kind == IoKind::Interrupted) continue;
      co_return fail(std::move(n.error()));
    }
    if (*n == 0) break;
    filled += *n;
  }
  buffer.resize(filled);
  co_return buffer;
}

Task<Result<std::uint64_t>> S3Fs::download(std::string path, std::uint64_t offset, ByteSink& sink,
                                           const CancellationToken& cancel) {
  const BucketKey where = split_bucket_key(path);
  if (where.key.empty()) co_return fail(CoreError::path(fmt::format("{}: not a file", path)));
  S3Pairs headers;
  if (offset > 0) headers.emplace_back("range", fmt::format("bytes={}-", offset));
  const S3Pairs no_query;
  HttpBody no_body;
  auto response = co_await with_cancel(
      cancel, s3_send(site_, "GET", where.bucket, where.key, no_query, headers, std::move(no_body)));
  if (!response) {
    // A resume at (or past) the end of the object: nothing left to write.
    if (offset > 0 && is_invalid_range(response.error())) {
      ZAV_CO_TRY_VOID(co_await sink.flush());
      co_return std::uint64_t{0};
    }
    co_return fail(std::move(response.error()));
  }
  ZAV_CO_TRY_VOID(check_resumed(*response, offset, path));
  // A large rest comes in ranges beside this reply's first piece.
  if (auto left = body_length(*response); left && *left > 2 * kS3RangeSize)
    co_return co_await download_in_ranges(site_, std::move(path), std::move(*response), offset,
                                          offset + *left, sink, cancel);
  co_return co_await read_body_chunk(std::move(*response), sink, cancel);
}

Task<Result<Bytes>> S3Fs::preview(std::string path, std::uint64_t offset, std::uint64_t length) {
  length = std::min(length, kPreviewLimit);
  if (length == 0) co_return Bytes{};
  const BucketKey where = split_bucket_key(path);
  if (where.key.empty()) co_return fail(CoreError::path(fmt::format("{}: not a file", path)));
  const S3Pairs headers{{"range", fmt::format("bytes={}-{}", offset, offset + length - 1)}};
  const S3Pairs no_query;
  HttpBody no_body;
  auto response =
      co_await s3_send(site_, "GET", where.bucket, where.key, no_query, headers, std::move(no_body));
  if (!response) {
    // A range past the end (any range of an empty object) holds nothing.
    if (is_invalid_range(response.error())) co_return Bytes{};
    co_return fail(std::move(response.error()));
  }
  ZAV_CO_TRY_VOID(check_resumed(*response, offset, path));
  Bytes out;
  while (out.size() < length) {
    ZAV_CO_TRY(auto piece, co_await response->next_chunk());
    if (!piece) break;
    const std::size_t take = std::min<std::size_t>(piece->size(), length - out.size());
    out.insert(out.end(), piece->begin(), piece->begin() + static_cast<std::ptrdiff_t>(take));
  }
  co_return out;
}

Task<Result<std::uint64_t>> S3Fs::upload(std::string path, std::uint64_t offset, ByteSource& source,
                                         const CancellationToken& cancel) {
  if (offset > 0) co_return fail(CoreError::protocol("object storage cannot continue a partial upload"));
  const BucketKey where = split_bucket_key(path);
  if (where.key.empty()) co_return fail(CoreError::path("files go inside a bucket"));
  if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
  ZAV_CO_TRY(Bytes first, co_await s3_read_part(source, kS3PartSize, &cancel));
  if (first.size() < kS3PartSize) {
    const S3Pairs no_query;
    ZAV_CO_TRY_VOID(co_await send_body(site_, "PUT", where.bucket, where.key, no_query, first, cancel));
    co_return std::uint64_t{first.size()};
  }
  co_return co_await multipart_upload(site_, where.bucket, where.key, std::move(first), source, cancel);
}

}  // namespace zav::s3
