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
    if (pos_ < held_.len) return true;
    std::lock_guard lock(mutex_);
    return !queue_.empty() || end_ || error_;
  }

  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) {
    if (buf.empty()) co_return 0;
    if (pos_ == held_.len) {
      if (!co_await wait_until([this] { return !queue_.empty() || end_ || error_ || stop_; }))
        co_return fail(CoreError::cancelled());
      std::optional<Result<std::size_t>> answer;
      {
        std::lock_guard lock(mutex_);
        if (held_.data) spare_.push_back(std::move(held_.data));
        held_ = {};
        pos_ = 0;
        if (!queue_.empty()) {
          held_ = std::move(queue_.front());
          queue_.pop_front();
          // Refilled from half empty, so a reader faster than the disk keeps the job running and a
          // slower one wakes it once per two chunks.
          if (queue_.size() <= kPumpDepth / 2) kick();
        } else if (error_) {
          answer = fail(*error_);
        } else if (stop_) {
          answer = fail(CoreError::cancelled());  // read after finish(): never mistaken for the end
        } else {
          answer = std::size_t{0};
        }
      }
      if (answer) co_return std::move(*answer);
    }
    const std::size_t n = std::min(buf.size(), held_.len - pos_);
    std::memcpy(buf.data(), held_.data.get() + pos_, n);
    pos_ += n;
    co_return n;
  }

 private:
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
      queue_.push_back({std::move(buf), static_cast<std::size_t>(n)});
    }
    wake_locked();
  }

  bool end_ = false;
  bool advised_ = false;
  // The chunk being handed out (the reader's own: never touched by the job).
  Chunk held_;
  std::size_t pos_ = 0;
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

Task<void> ReadAhead::finish() {
  co_await pump_->finish();
}

}  // namespace zav::local
