#include "core/fs/local/read_ahead.hpp"

#include "core/fs/local/chunk_pump.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zav::local {

namespace detail {

class ReadPump final : public ChunkPump {
 public:
  using ChunkPump::ChunkPump;

  void start() {
    std::lock_guard lock(mutex_);
    kick();
  }

  bool ready() const {
    if (!held_.empty()) return true;
    std::lock_guard lock(mutex_);
    return !queue_.empty() || end_ || error_;
  }

  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) {
    if (buf.empty()) co_return 0;
    if (held_.empty()) {
      ZAV_CO_TRY(held_, co_await next());
      if (held_.empty()) co_return 0;
    }
    const std::size_t n = std::min(buf.size(), held_.len);
    std::memcpy(buf.data(), held_.data(), n);
    held_.at += n;
    held_.len -= n;
    co_return n;
  }

  // The rest of the chunk being handed out, or the next one, lent whole: no copy.
  Task<Result<Chunk>> read_chunk() {
    if (!held_.empty()) co_return std::exchange(held_, {});
    co_return co_await next();
  }

 private:
  // The next chunk from the queue; empty at the end.
  Task<Result<Chunk>> next() {
    auto arrived = [this] { return !queue_.empty() || end_ || error_ || stop_; };
    if (!co_await wait_until(std::move(arrived))) co_return fail(CoreError::cancelled());
    std::lock_guard lock(mutex_);
    if (held_.block) spare_.push_back(std::move(held_.block));
    held_ = {};
    if (!queue_.empty()) {
      Chunk out = std::move(queue_.front());
      queue_.pop_front();
      // Refilled from half empty, so a reader faster than the disk keeps the job running and a
      // slower one wakes it once per two chunks.
      if (queue_.size() <= kPumpDepth / 2) kick();
      co_return out;
    }
    if (error_) co_return fail(*error_);
    if (stop_) co_return fail(CoreError::cancelled());  // read after finish(): never mistaken for the end
    co_return Chunk{};
  }

  bool has_work() const override { return !end_ && queue_.size() < kPumpDepth; }

  void step(std::unique_lock<std::mutex>& lock) override {
    ChunkBlock buf = take_spare();
    const bool first = !advised_;
    advised_ = true;
    lock.unlock();
    if (first) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);  // only a hint: its failure is harmless
    if (!buf) buf = new_chunk_block();
    ssize_t n;
    do
      n = ::read(fd_, buf.get(), kChunkSize);
    while (n < 0 && errno == EINTR);
    const int err = errno;
    lock.lock();
    if (n < 0) {
      error_ = CoreError::from_errno(err);
      spare_.push_back(std::move(buf));
    } else if (n == 0 || stop_) {  // after finish() a chunk read meanwhile is dropped
      end_ = n == 0;
      spare_.push_back(std::move(buf));
    } else {
      queue_.push_back({.block = std::move(buf), .len = static_cast<std::size_t>(n)});
    }
    wake_locked();
  }

  bool end_ = false;
  bool advised_ = false;
  // The rest of the chunk being handed out (the reader's own: never touched by the job).
  Chunk held_;
};

}  // namespace detail

ReadAhead::ReadAhead(const FdFile& file) : pump_(std::make_shared<detail::ReadPump>(file.fd())) {
  pump_->start();
}

ReadAhead::~ReadAhead() {
  pump_->abandon();
}

Task<Result<std::size_t>> ReadAhead::read(std::span<std::uint8_t> buf) {
  co_return co_await pump_->read(buf);
}

bool ReadAhead::read_ready() const {
  return pump_->ready();
}

Task<Result<OwnedChunk>> ReadAhead::read_chunk() {
  co_return co_await pump_->read_chunk();
}

Task<void> ReadAhead::finish() {
  co_await pump_->finish();
}

}  // namespace zav::local
