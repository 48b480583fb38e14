// The byte source and byte sink that `RemoteFs::upload` reads from and `download` writes into.
// Data moves in chunks (the copy loop uses kChunkSize), never as whole files. Back-pressure is the
// await itself: a sink answers a write only once it has taken bytes, a source answers a read only
// once it has bytes or has reached the end, so a fast side waits for a slow one.
//
// Threads: one caller at a time per object (borrowed exclusively for one operation); the awaits may
// resume on any worker thread. Errors: a CoreError (Io for local failures; a backend's own kinds for
// network streams). Cancellation: callers race reads and writes against a CancellationToken (see
// copy.hpp); an implementation must tolerate its pending read or write being cancelled through the
// coroutine's cancellation slot, and must not touch the caller's buffer after it has answered.
#pragma once

#include "core/async/runtime.hpp"
#include "core/error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zav {

using Bytes = std::vector<std::uint8_t>;

// The chunk the copy loop moves at a time: 256 KiB.
inline constexpr std::size_t kChunkSize = 256 * 1024;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at most buf.size() bytes into the start of buf and answers how many. 0 means the end of
  // the data (and is also the answer for an empty buf). Waits while no data is available yet.
  virtual Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes a prefix of data and answers its length: at least 1 byte when data is not empty (an
  // answer of 0 for non-empty data is treated as a failed write). Waits while the sink is full.
  virtual Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) = 0;
  // Pushes buffered bytes to their destination.
  virtual Task<Status> flush() = 0;
  // No more writes follow; a reader on the far side then sees the end. Default: nothing to do.
  virtual Task<Status> shutdown();
};

// Writes every byte of data, looping over short writes and retrying interrupted ones; a write that
// takes 0 bytes fails with an Io error of kind WriteZero.
Task<Status> write_all(ByteSink& sink, std::span<const std::uint8_t> data);

}  // namespace zav
