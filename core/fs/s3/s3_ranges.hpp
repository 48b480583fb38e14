// A large object's download in pieces of `kS3RangeSize` bytes, two on the way at once: one stream
// from the usual servers is bound by the server's own read-then-send chain per request, not by the
// connection, so two move about twice the bytes. The first piece comes from the download's own
// first reply; the piece being written streams straight into the sink and the next one waits in
// memory (at most one piece held). Every piece after the first asks
// for the object the first reply came from (If-Match on its ETag, else If-Unmodified-Since on its
// Last-Modified), so a change on the service during the download fails it instead of mixing two
// versions. Bytes reach the sink in order, so a failure leaves it with the object's first bytes.
// Threads: on the caller's task; the pieces' requests run as tasks of their own on its executor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/async/cancel.hpp"
#include "core/fs/s3/s3_paths.hpp"
#include "core/fs/s3/s3_site.hpp"
#include "core/io/byte_stream.hpp"
#include "core/net/http_client.hpp"

namespace zav::s3 {

inline constexpr std::uint64_t kS3RangeSize = 8 * 1024 * 1024;

// The length a reply's Content-Length header gives its body, when it gives one.
std::optional<std::uint64_t> body_length(const HttpResponse& reply);

// A download whose first reply (`first`, the object from `offset` to `end`, longer than
// 2 x kS3RangeSize) is taken for the first piece only: writes every byte from `offset` to `end` into
// `sink` (flushed once at the end) and answers how many.
Task<Result<std::uint64_t>> download_in_ranges(S3Site site, std::string path, HttpResponse first,
                                               std::uint64_t offset, std::uint64_t end, ByteSink& sink,
                                               const CancellationToken& cancel);

}  // namespace zav::s3
