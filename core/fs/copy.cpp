#include "core/fs/copy.hpp"

#include <algorithm>

namespace zav {

namespace {

// Chunks handed along whole where a side lends or takes them: a chunk the reader lends and the
// writer takes is never copied here.
Task<Result<std::uint64_t>> move_chunks(ByteSource& reader, ByteSink& writer,
                                        const CancellationToken& cancel) {
  std::uint64_t total = 0;
  for (;;) {
    ZAV_CO_TRY(OwnedChunk chunk, co_await read_chunk_or_cancel(reader, cancel));
    if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
    if (chunk.empty()) co_return total;
    const std::size_t n = chunk.len;
    if (writer.takes_chunks())
      ZAV_CO_TRY_VOID(co_await write_chunk_or_cancel(writer, std::move(chunk), cancel));
    else
      ZAV_CO_TRY_VOID(co_await write_all(writer, chunk.bytes(), &cancel));
    total += n;
  }
}

}  // namespace

Task<Result<std::uint64_t>> copy_chunks(ByteSource& reader, ByteSink& writer,
                                        const CancellationToken& cancel) {
  if (reader.lends_chunks() || writer.takes_chunks()) co_return co_await move_chunks(reader, writer, cancel);
  ChunkBlock block = new_chunk_block();
  const std::span<std::uint8_t> buffer(block.get(), kChunkSize);
  std::uint64_t total = 0;
  for (;;) {
    ZAV_CO_TRY(std::size_t got, co_await read_or_cancel(reader, buffer, cancel));
    // A read cut short by the cancel may still answer a value (even 0): the token decides, so a
    // cancelled copy never passes for a complete one.
    if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
    if (got == 0) co_return total;
    got = std::min(got, buffer.size());
    ZAV_CO_TRY_VOID(co_await write_all(writer, std::span(buffer.data(), got), &cancel));
    total += got;
  }
}

Task<Result<std::uint64_t>> copy_stream(ByteSource& reader, ByteSink& writer,
                                        const CancellationToken& cancel) {
  ZAV_CO_TRY(std::uint64_t total, co_await copy_chunks(reader, writer, cancel));
  ZAV_CO_TRY_VOID(co_await writer.flush());
  co_return total;
}

Task<Result<Bytes>> read_up_to(ByteSource& reader, std::uint64_t limit) {
  limit = std::min(limit, kPreviewLimit);
  Bytes out;
  while (out.size() < limit) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(limit - out.size(), kChunkSize));
    std::size_t old = out.size();
    out.resize(old + want);
    auto got = co_await reader.read(std::span(out.data() + old, want));
    if (!got) co_return fail(std::move(got.error()));
    out.resize(old + std::min(*got, want));
    if (*got == 0) break;
  }
  out.shrink_to_fit();
  co_return out;
}

}  // namespace zav
