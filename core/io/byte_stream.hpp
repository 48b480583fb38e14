// The byte source and byte sink that `RemoteFs::upload` reads from and `download` writes into.
// Data moves in chunks (the copy loop uses kChunkSize), never as whole files. Back-pressure is the
// await itself: a sink answers a write only once it has taken bytes, a source answers a read only
// once it has bytes or has reached the end, so a fast side waits for a slow one.
//
// Threads: one caller at a time per object (borrowed exclusively for one operation); the awaits may
// resume on any worker thread. Errors: a CoreError (Io for local failures; a backend's own kinds for
// network streams). Cancellation: callers race reads and writes against a CancellationToken (see
// copy.hpp; one that says it is ready is only preceded by a look at the token); an implementation must
// tolerate its pending read or write being cancelled through the coroutine's cancellation slot, and must not
// touch the caller's buffer after it has answered.
#pragma once

#include "core/async/cancel.hpp"
#include "core/async/runtime.hpp"
#include "core/error.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace zav {

using Bytes = std::vector<std::uint8_t>;

// The chunk the copy loop moves at a time: 256 KiB.
inline constexpr std::size_t kChunkSize = 256 * 1024;

// Storage for one chunk on a page boundary. Copies between the kernel and a buffer that is off by
// malloc's 16-byte header (a plain Bytes of this size) run several times slower. A freed block
// goes back to a small process-wide stock that new blocks come from first, so blocks handed along
// a chain of streams (and freed far from where they were made) cost no fresh, page-faulting memory.
struct FreeChunkBlock {
  void operator()(std::uint8_t* p) const;
};
using ChunkBlock = std::unique_ptr<std::uint8_t[], FreeChunkBlock>;
ChunkBlock new_chunk_block();  // kChunkSize bytes, not cleared; throws std::bad_alloc

// Bytes [at, at + len) of one chunk's storage, owned: what a source lends and a sink takes whole,
// so a chunk read from the disk reaches the network (or a reply the disk) without being copied on
// the way. The storage is a chunk block, or, for bytes that arrived in a buffer of their own (an
// SFTP reply), that buffer (`held`, when `block` is empty).
struct OwnedChunk {
  ChunkBlock block{};
  Bytes held{};
  std::size_t at = 0;
  std::size_t len = 0;
  static OwnedChunk of(Bytes buffer, std::size_t at, std::size_t len) {
    OwnedChunk c;
    c.held = std::move(buffer);
    c.at = at;
    c.len = len;
    return c;
  }
  std::uint8_t* data() { return (block ? block.get() : held.data()) + at; }
  const std::uint8_t* data() const { return (block ? block.get() : held.data()) + at; }
  std::span<const std::uint8_t> bytes() const { return {data(), len}; }
  bool empty() const { return len == 0; }
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at most buf.size() bytes into the start of buf and answers how many. 0 means the end of
  // the data (and is also the answer for an empty buf). Waits while no data is available yet.
  virtual Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) = 0;
  // True when the next read answers without waiting (bytes, the end or a failure are at hand), so
  // the copy loop may skip racing it against the token. False when unknown.
  virtual bool read_ready() const { return false; }
  // True when read_chunk hands out buffers the source holds already (no copy).
  virtual bool lends_chunks() const { return false; }
  // The next bytes (at most kChunkSize) in a buffer that becomes the caller's; empty at the end.
  // The same waits, errors and cancellation as read. Default: a new block, read into.
  virtual Task<Result<OwnedChunk>> read_chunk();
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes a prefix of data and answers its length: at least 1 byte when data is not empty (an
  // answer of 0 for non-empty data is treated as a failed write). Waits while the sink is full.
  virtual Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) = 0;
  // True when the next write answers without waiting (room or a failure at hand). False when unknown.
  virtual bool write_ready() const { return false; }
  // True when write_chunk keeps the caller's buffer instead of copying out of it. May change
  // between calls (a bandwidth limit set meanwhile).
  virtual bool takes_chunks() const { return false; }
  // Takes every byte of `chunk` (waits while the sink is full). Default: write_all of its bytes.
  virtual Task<Status> write_chunk(OwnedChunk chunk);
  // Pushes buffered bytes to their destination.
  virtual Task<Status> flush() = 0;
  // No more writes follow; a reader on the far side then sees the end. Default: nothing to do.
  virtual Task<Status> shutdown();
};

// One read or write under a token: CoreError::Cancelled when the token is cancelled already;
// awaited as it is when the stream says it is ready (no race to pay for per chunk), else raced
// against the token so that a cancel ends the wait at once.
Task<Result<std::size_t>> read_or_cancel(ByteSource& source, std::span<std::uint8_t> buf,
                                         const CancellationToken& cancel);
Task<Result<std::size_t>> write_or_cancel(ByteSink& sink, std::span<const std::uint8_t> data,
                                          const CancellationToken& cancel);
// The same for whole chunks.
Task<Result<OwnedChunk>> read_chunk_or_cancel(ByteSource& source, const CancellationToken& cancel);
Task<Status> write_chunk_or_cancel(ByteSink& sink, OwnedChunk chunk, const CancellationToken& cancel);

// Writes every byte of data, looping over short writes and retrying interrupted ones; a write that
// takes 0 bytes fails with an Io error of kind WriteZero. With a token, every write goes through
// write_or_cancel.
Task<Status> write_all(ByteSink& sink, std::span<const std::uint8_t> data,
                       const CancellationToken* cancel = nullptr);

}  // namespace zav
