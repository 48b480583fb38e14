/*
 * Recycles chunk storage through a mutex-guarded stock and supplies the default chunk calls and
 * the cancellable reads and writes. The default read_chunk fills a block and hands it over; the
 * default write_chunk drains one through write_all, and dropping the chunk gives its block back.
 * The cancellable calls share one helper, which looks at the token before it awaits the operation.
 */
#include "core/io/byte_stream.hpp"

#include "core/async/with_cancel.hpp"

#include <algorithm>
#include <mutex>
#include <new>

namespace zav {

namespace {

// Blocks kept for reuse: enough for a few transfers' chunks in flight between a reader, a pipe
// and a writer; beyond it a freed block goes back to malloc.
constexpr std::size_t kStockedBlocks = 16;

struct BlockStock {
  std::mutex mutex;
  std::vector<std::uint8_t*> blocks;
};

// Never destroyed: a block may be freed by a thread that outlives static destruction.
BlockStock& stock() {
  static auto* s = new BlockStock;
  return *s;
}

}  // namespace

void FreeChunkBlock::operator()(std::uint8_t* p) const {
  if (p == nullptr) return;
  {
    BlockStock& s = stock();
    std::lock_guard lock(s.mutex);
    // With 16 blocks held, the next one freed falls through to std::free, outside the lock.
    if (s.blocks.size() < kStockedBlocks) {
      s.blocks.push_back(p);
      return;
    }
  }
  std::free(p);
}

ChunkBlock new_chunk_block() {
  {
    BlockStock& s = stock();
    std::lock_guard lock(s.mutex);
    if (!s.blocks.empty()) {
      // The block freed last is reused first, with its old bytes still in it.
      ChunkBlock b(s.blocks.back());
      s.blocks.pop_back();
      return b;
    }
  }
  // aligned_alloc wants a size that is a multiple of the alignment: 262144 is 64 * 4096. Its
  // memory is released with std::free, as the deleter does.
  ChunkBlock b(static_cast<std::uint8_t*>(std::aligned_alloc(4096, kChunkSize)));
  if (!b) throw std::bad_alloc();
  return b;
}

Task<Result<OwnedChunk>> ByteSource::read_chunk() {
  OwnedChunk chunk{new_chunk_block()};
  ZAV_CO_TRY(std::size_t n, co_await read(std::span(chunk.block.get(), kChunkSize)));
  // Clamped so that bytes() stays inside the block even if a source answers more than it had room
  // for.
  chunk.len = std::min(n, kChunkSize);
  co_return chunk;
}

Task<Status> ByteSink::write_chunk(OwnedChunk chunk) {
  // The chunk lives in this coroutine's frame, so the span stays valid until write_all finishes.
  co_return co_await write_all(*this, chunk.bytes());
}

Task<Status> ByteSink::shutdown() {
  co_return Status{};
}

namespace {
template <class T>
Task<Result<T>> ready_or_raced(bool ready, const CancellationToken& cancel, Task<Result<T>> op) {
  // A ready stream skips the race below, so this look is what stops a loop over a stream that is
  // always ready.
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

Task<Result<OwnedChunk>> read_chunk_or_cancel(ByteSource& source, const CancellationToken& cancel) {
  co_return co_await ready_or_raced(source.read_ready(), cancel, source.read_chunk());
}

Task<Status> write_chunk_or_cancel(ByteSink& sink, OwnedChunk chunk, const CancellationToken& cancel) {
  co_return co_await ready_or_raced(sink.write_ready(), cancel, sink.write_chunk(std::move(chunk)));
}

Task<Status> write_all(ByteSink& sink, std::span<const std::uint8_t> data, const CancellationToken* cancel) {
  while (!data.empty()) {
    // Two awaits, not one inside ?: (g++ 12 destroys the temporaries of such a choice twice).
    Result<std::size_t> wrote = 0;
    if (cancel)
      wrote = co_await write_or_cancel(sink, data, *cancel);
    else
      wrote = co_await sink.write(data);
    // An interrupted write leaves data as it was, so the same bytes are offered again.
    if (!wrote && wrote.error().is(CoreError::Kind::Io) && wrote.error().io.kind == IoKind::Interrupted)
      continue;
    if (!wrote) co_return fail(std::move(wrote.error()));
    std::size_t n = *wrote;
    // Without this a sink that takes nothing would keep the loop running forever.
    if (n == 0) co_return fail(CoreError::io_error({IoKind::WriteZero, "failed to write whole buffer"}));
    data = data.subspan(std::min(n, data.size()));
  }
  co_return Status{};
}

}  // namespace zav
