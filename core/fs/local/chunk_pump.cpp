#include "core/fs/local/chunk_pump.hpp"

#include "core/async/blocking.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

namespace zav::local::detail {

ChunkPump::ChunkPump(int fd) {
  fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) error_ = CoreError::from_errno(errno);
}

ChunkPump::~ChunkPump() {
  if (fd_ >= 0) ::close(fd_);
}

Task<void> ChunkPump::finish() {
  abandon();
  auto idle = [this] { return !running_; };
  co_await wait_until(std::move(idle), false);
  // Closed on the pool: when the caller's file is closed first this is the last descriptor, and a
  // last close may start writeback of what is still dirty.
  int fd;
  {
    std::lock_guard lock(mutex_);
    fd = std::exchange(fd_, -1);
  }
  auto close_fd = [fd] { ::close(fd); };
  if (fd >= 0) co_await run_blocking(std::move(close_fd));
}

void ChunkPump::abandon() {
  std::lock_guard lock(mutex_);
  stop_ = true;
  queue_.clear();
}

void ChunkPump::kick() {
  if (running_ || stop_ || error_ || !has_work()) return;
  running_ = true;
  zav::detail::post_blocking([self = shared_from_this()] { self->run(); });
}

void ChunkPump::wake_locked() {
  if (waiting_) {
    waiting_ = false;
    wake_.notify_one();  // posts the waiter's resumption; nothing runs under our lock
  }
}

ChunkBlock ChunkPump::take_spare() {
  if (spare_.empty()) return {};
  ChunkBlock b = std::move(spare_.back());
  spare_.pop_back();
  return b;
}

void ChunkPump::run() {
  std::unique_lock lock(mutex_);
  while (!stop_ && !error_ && has_work()) {
    try {
      step(lock);
    } catch (...) {  // a chunk's storage could not be had
      if (!lock.owns_lock()) lock.lock();
      error_ = error_from_exception(std::current_exception());
    }
  }
  running_ = false;
  wake_locked();
}

}  // namespace zav::local::detail
