// A file of this computer's disk as a byte source that reads ahead: a job on the blocking pool
// reads 256 KiB chunks from the file's current offset into a queue of at most four while the
// reader is busy elsewhere, so a read usually answers from memory without a pool hand-off (and
// read_ready() tells the copy loop so); read_chunk() hands the queued chunk over without a copy. The kernel
// is told the file is read sequentially.
//
// Threads: one user at a time. The file must stay open until finish() has answered (the source
// works on a duplicate of its descriptor, so dropping it early is safe but leaves the job to stop
// on its own). Errors: CoreError::Io with the OS error, after the bytes read before it. Cancellation:
// a read waiting for the disk ends with CoreError::Cancelled when cancelled through its slot.
#pragma once

#include "core/fs/local/fd_stream.hpp"
#include "core/io/byte_stream.hpp"

#include <memory>

namespace zav::local {

namespace detail {
class ReadPump;
}

class ReadAhead final : public ByteSource {
 public:
  explicit ReadAhead(const FdFile& file);  // starts reading at once
  ~ReadAhead() override;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override;
  bool read_ready() const override;
  bool lends_chunks() const override { return true; }
  // The queued chunk itself, not a copy of it.
  Task<Result<OwnedChunk>> read_chunk() override;
  // Stops reading ahead; once it answers no read of this source is in flight.
  Task<void> finish();

 private:
  std::shared_ptr<detail::ReadPump> pump_;
};

}  // namespace zav::local
