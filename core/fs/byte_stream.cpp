/*
 * Supplies aligned chunk buffers, reads and writes that a cancellation token can end, and a loop
 * that writes a whole span. Both cancellable calls go through one helper, and the write loop uses
 * the cancellable write when it is given a token.
 */
#include "core/fs/byte_stream.hpp"

#include "core/async/with_cancel.hpp"

#include <new>

namespace zav {

ChunkBlock new_chunk_block() {
  // aligned_alloc expects a size that is a multiple of the alignment: kChunkSize is 64 times 4096,
  // and a new value must keep to that.
  ChunkBlock b(static_cast<std::uint8_t*>(std::aligned_alloc(4096, kChunkSize)));
  if (!b) throw std::bad_alloc();
  return b;
}

Task<Status> ByteSink::shutdown() {
  co_return Status{};
}

namespace {
// The token is checked first, so a cancelled call fails even when the stream is ready. A ready
// stream is awaited directly, without the race.
Task<Result<std::size_t>> ready_or_raced(bool ready, const CancellationToken& cancel,
                                         Task<Result<std::size_t>> op) {
  if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
  if (ready) co_return co_await std::move(op);
  co_return co_await with_cancel(cancel, std::move(op));
}
}  // namespace

Task<Result<std::size_t>> read_or_cancel(ByteSource& source, std::span<std::uint8_t> buf,
                                         const CancellationToken& cancel) {
  co_return co_await ready_or_raced(source.read_ready(), cancel, source.read(buf));
}

Task<Result<std::size_t>> write_or_cancel(ByteSink& sink, std::span<const std::uint8_t> data,
                                          const CancellationToken& cancel) {
  co_return co_await ready_or_raced(sink.write_ready(), cancel, sink.write(data));
}

Task<Status> write_all(ByteSink& sink, std::span<const std::uint8_t> data, const CancellationToken* cancel) {
  while (!data.empty()) {
    // Two awaits, not one inside ?: (g++ 12 destroys the temporaries of such a choice twice).
    Result<std::size_t> wrote = 0;
    if (cancel)
      wrote = co_await write_or_cancel(sink, data, *cancel);
    else
      wrote = co_await sink.write(data);
    // data has not advanced, so the retry offers the same bytes again.
    if (!wrote && wrote.error().is(CoreError::Kind::Io) && wrote.error().io.kind == IoKind::Interrupted)
      continue;
    if (!wrote) co_return fail(std::move(wrote.error()));
    std::size_t n = *wrote;
    if (n == 0) co_return fail(CoreError::io_error({IoKind::WriteZero, "failed to write whole buffer"}));
    // With 10 bytes and answers of 4, 4 and 2 the loop runs three times. The min keeps subspan
    // within its range.
    data = data.subspan(std::min(n, data.size()));
  }
  co_return Status{};
}

}  // namespace zav
