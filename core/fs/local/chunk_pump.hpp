// What the read-ahead source and the write-behind sink share: a file descriptor of their own (a
// duplicate, so closing the caller's file can never leave a system call on a reused number), a
// small bounded queue of 256 KiB chunks, and one job on the blocking pool that moves chunks between
// the queue and the disk for as long as there is something to move. The job is posted only when it
// is not running already, so a steady stream costs no pool hand-off per chunk; it never waits on
// the queue, so it holds a pool thread only while it has disk work.
//
// Threads: the stream side (one user at a time, on io workers) and the job (on the pool) meet under
// `mutex`; a stream that must wait parks on `wake`, and the job wakes it only when it said it waits.
// Errors: the first failed system call is kept in `error` and answered from then on.
#pragma once

#include "core/async/notify.hpp"
#include "core/error.hpp"
#include "core/io/byte_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zav::local::detail {

// Chunks held per stream (1 MiB): enough for disk and consumer to overlap, small enough to matter
// little next to a pipe or a socket buffer.
inline constexpr std::size_t kPumpDepth = 4;

using Chunk = OwnedChunk;

class ChunkPump : public std::enable_shared_from_this<ChunkPump> {
 public:
  // Duplicates `fd`; a failed duplicate becomes the pump's kept error.
  explicit ChunkPump(int fd);
  virtual ~ChunkPump();
  ChunkPump(const ChunkPump&) = delete;
  ChunkPump& operator=(const ChunkPump&) = delete;

  // Stops the job after its current system call, drops queued chunks, waits until the job has
  // returned and closes the duplicate on the pool. Not cancellable: once it answers, no system call
  // of this pump is in flight.
  Task<void> finish();
  // Asks the job to stop without waiting (a stream dropped without finish()).
  void abandon();

 protected:
  // With the lock held: whether the job has a system call to make now.
  virtual bool has_work() const = 0;
  // On the pool with the lock held: one system call's worth of work; may unlock around the call.
  virtual void step(std::unique_lock<std::mutex>& lock) = 0;

  // With the lock held: posts the job unless it runs, must stop or has nothing to do.
  void kick();
  // With the lock held, from the job: a parked stream looks again.
  void wake_locked();
  // With the lock held: a spare chunk's storage, or none (allocate outside the lock).
  ChunkBlock take_spare();
  // Waits until `ready()` holds (checked under the lock). False: the wait was cancelled.
  template <class Ready>
  Task<bool> wait_until(Ready ready, bool cancellable = true);

  int fd_ = -1;
  mutable std::mutex mutex_;
  std::deque<Chunk> queue_;
  std::vector<ChunkBlock> spare_;
  std::optional<CoreError> error_;
  bool running_ = false;
  bool stop_ = false;
  bool waiting_ = false;

 private:
  void run();
  Notify wake_;
};

template <class Ready>
Task<bool> ChunkPump::wait_until(Ready ready, bool cancellable) {
  for (;;) {
    bool now;
    {
      std::lock_guard lock(mutex_);
      now = ready();
      waiting_ = !now;
    }
    if (now) co_return true;
    // A stale wake-up (from a wait cancelled earlier) only costs one more look.
    // Two awaits, not one inside ?: (g++ 12 destroys the temporaries of such a choice twice).
    ErrorCode woke;
    if (cancellable)
      woke = std::get<0>(co_await wake_.wait(asio::as_tuple(asio::use_awaitable)));
    else
      woke = std::get<0>(co_await wake_.wait(
          asio::bind_cancellation_slot(asio::cancellation_slot(), asio::as_tuple(asio::use_awaitable))));
    if (woke) co_return false;
  }
}

}  // namespace zav::local::detail
