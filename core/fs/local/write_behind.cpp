#include "core/fs/local/write_behind.hpp"

#include "core/async/blocking.hpp"
#include "core/fs/local/chunk_pump.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zav::local {

namespace detail {

class WritePump final : public ChunkPump {
 public:
  using ChunkPump::ChunkPump;

  bool ready() const {
    std::lock_guard lock(mutex_);
    return queue_.size() < kPumpDepth || error_ || stop_;
  }

  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) {
    if (data.empty()) co_return 0;
    auto has_room = [this] { return queue_.size() < kPumpDepth || error_ || stop_; };
    if (!co_await wait_until(std::move(has_room))) co_return fail(CoreError::cancelled());
    ChunkBlock buf;
    std::optional<CoreError> refused;
    {
      std::lock_guard lock(mutex_);
      refused = refusal();
      if (!refused) buf = take_spare();
    }
    if (refused) co_return fail(std::move(*refused));
    if (!buf) {
      try {
        buf = new_chunk_block();
      } catch (...) {
        refused = error_from_exception(std::current_exception());
      }
      if (refused) co_return fail(std::move(*refused));
    }
    const std::size_t n = std::min(data.size(), kChunkSize);
    std::memcpy(buf.get(), data.data(), n);
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({.block = std::move(buf), .len = n});
      kick_when_worth();
    }
    co_return n;
  }

  // The caller's chunk goes into the queue as it is: no copy.
  Task<Status> write_chunk(Chunk chunk) {
    if (chunk.empty()) co_return Status{};
    auto has_room = [this] { return queue_.size() < kPumpDepth || error_ || stop_; };
    if (!co_await wait_until(std::move(has_room))) co_return fail(CoreError::cancelled());
    std::lock_guard lock(mutex_);
    if (auto refused = refusal()) co_return fail(std::move(*refused));
    queue_.push_back(std::move(chunk));
    kick_when_worth();
    co_return Status{};
  }

  Task<Status> flush() {
    {
      std::lock_guard lock(mutex_);
      kick();
    }
    auto drained = [this] { return (queue_.empty() && !running_) || error_ || stop_; };
    if (!co_await wait_until(std::move(drained))) co_return fail(CoreError::cancelled());
    std::optional<CoreError> refused;
    {
      std::lock_guard lock(mutex_);
      refused = refusal();
    }
    if (refused) co_return fail(std::move(*refused));
    co_return Status{};
  }

 private:
  // With the lock held: why nothing more is taken, if so.
  std::optional<CoreError> refusal() const {
    if (error_) return *error_;
    if (stop_) return CoreError::cancelled();
    return std::nullopt;
  }

  bool has_work() const override { return !queue_.empty(); }

  // With the lock held: the job is posted once two chunks wait (or at a flush), so a stream that
  // the disk outruns wakes a pool thread every other chunk, not for each one.
  void kick_when_worth() {
    if (queue_.size() >= kPumpDepth / 2) kick();
  }

  void step(std::unique_lock<std::mutex>& lock) override {
    Chunk chunk = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    std::optional<CoreError> failed;
    for (std::size_t done = 0; done < chunk.len && !failed;) {
      const ssize_t n = ::write(fd_, chunk.data() + done, chunk.len - done);
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else if (n == 0)
        failed = CoreError::io_error({IoKind::WriteZero, "failed to write whole buffer"});
      else if (errno != EINTR)
        failed = CoreError::from_errno(errno);
    }
#ifdef __linux__
    // Every few MiB the kernel is asked to start writing back what is dirty, so the disk works
    // while we copy and the closing sync finds little left. Only a hint: its failure is harmless.
    written_ += chunk.len;
    if (!failed && written_ >= kWritebackEvery) {
      written_ = 0;
      ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
#endif
    lock.lock();
    if (failed) error_ = std::move(failed);
    // Spares serve write(), which copies into one. A chunk given whole brings its own block, so
    // beyond a queue's worth the block goes back to the shared stock, where the reading side takes
    // it again: kept here, every chunk of a long copy would stay held until the end.
    if (chunk.block && spare_.size() < kPumpDepth) spare_.push_back(std::move(chunk.block));
    wake_locked();
  }

  static constexpr std::size_t kWritebackEvery = 8 * 1024 * 1024;
  std::size_t written_ = 0;  // the job's own: one run at a time
};

}  // namespace detail

WriteBehind::WriteBehind(const FdFile& file) : pump_(std::make_shared<detail::WritePump>(file.fd())) {}

WriteBehind::~WriteBehind() {
  pump_->abandon();
}

Task<Result<std::size_t>> WriteBehind::write(std::span<const std::uint8_t> data) {
  co_return co_await pump_->write(data);
}

bool WriteBehind::write_ready() const {
  return pump_->ready();
}

Task<Status> WriteBehind::write_chunk(OwnedChunk chunk) {
  co_return co_await pump_->write_chunk(std::move(chunk));
}

Task<Status> WriteBehind::flush() {
  co_return co_await pump_->flush();
}

Task<void> WriteBehind::finish() {
  co_await pump_->finish();
}

}  // namespace zav::local
