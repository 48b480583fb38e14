// A file of this computer's disk as a byte sink that writes behind: write() copies up to 256 KiB
// into a queue of at most four chunks and answers at once while there is room; a job on the
// blocking pool writes the queue to the file at its current offset, so a steady stream costs no
// pool hand-off per chunk (write_ready() tells the copy loop when a write will not wait); a chunk
// given whole (write_chunk) is queued as it is. flush()
// answers once every accepted byte is in the file (not on stable storage: FdFile::sync does that;
// every 8 MiB the job asks the kernel to start writing back, so that sync finds little left).
//
// Threads: one user at a time. The file must stay open until finish() has answered (the sink works
// on a duplicate of its descriptor). Errors: a failed write is CoreError::Io with the OS error,
// answered by the next write() or flush() (bytes accepted after the failure are not written).
// Cancellation: a write waiting for room, or a flush, ends with CoreError::Cancelled when cancelled
// through its slot; finish() drops what is still queued, so the file then holds a prefix of what
// was accepted and no write lands after finish() has answered.
#pragma once

#include "core/fs/local/fd_stream.hpp"
#include "core/io/byte_stream.hpp"

#include <memory>

namespace zav::local {

namespace detail {
class WritePump;
}

class WriteBehind final : public ByteSink {
 public:
  explicit WriteBehind(const FdFile& file);
  ~WriteBehind() override;
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override;
  bool write_ready() const override;
  bool takes_chunks() const override { return true; }
  // Queues the caller's chunk itself, not a copy of it.
  Task<Status> write_chunk(OwnedChunk chunk) override;
  Task<Status> flush() override;
  // Stops writing, dropping what is queued; once it answers no write of this sink is in flight.
  Task<void> finish();

 private:
  std::shared_ptr<detail::WritePump> pump_;
};

}  // namespace zav::local
