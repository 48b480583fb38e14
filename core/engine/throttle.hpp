// Bandwidth limits: a token bucket per kind of transfer (`Throttle`), the engine's pair of them
// (`Limiters`, upload then download; 0 bytes per second is no limit) and the sink wrapper that
// charges every write to one bucket (`ThrottledSink`). The limit is a total for all running
// transfers of a kind, so every copy of that kind takes from the same bucket.
//
// Threads: every member of Throttle may be called from any thread. The rate is an atomic read
// outside the lock; the lock is held only for the refill-and-take arithmetic or a give-back, never
// across a wait or a write. Cancellation: a ThrottledSink waiting for tokens sleeps on an asio
// timer, so cancelling the awaiting coroutine (its cancellation slot) ends the wait at once.
#pragma once

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/io/byte_stream.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace zav {

// The monotonic clock a bucket refills by; tests give a fake one.
class MonotonicClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~MonotonicClock() = default;
  virtual time_point now() const = 0;
  // The process's steady clock.
  static const MonotonicClock& steady();
};

// What `Throttle::take` answers: a number of bytes that may be written now (`granted`, at least 1)
// or, when `granted` is 0, how long to sleep before asking again.
struct TakeResult {
  std::uint64_t granted = 0;
  std::chrono::nanoseconds wait{0};
  bool is_grant() const { return granted > 0; }
  bool operator==(const TakeResult&) const = default;
};

class Throttle {
 public:
  // Most data one write asks for, so that one transfer cannot drain a shared bucket in one go.
  static constexpr std::uint64_t kMaxTake = 65536;

  explicit Throttle(const MonotonicClock& clock = MonotonicClock::steady());
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

  // Bytes per second, 0 for no limit. A different rate empties the bucket; the same rate again
  // leaves it as it is (the scheduler calls this on every pass).
  void set_rate(std::uint64_t bytes_per_second);
  std::uint64_t rate() const { return rate_.load(std::memory_order_relaxed); }

  // Refills by the time since the last refill (the bucket holds at most a quarter second of data)
  // and grants up to n whole tokens once at least min(n, 10 ms of data) are there, or answers a
  // wait of 1 ms to 250 ms.
  TakeResult take(std::uint64_t n);
  // Returns tokens that were granted but not written.
  void give_back(std::uint64_t n);
  // The tokens held now, for tests and figures.
  double tokens() const;

 private:
  const MonotonicClock& clock_;
  std::atomic<std::uint64_t> rate_{0};
  mutable std::mutex mutex_;
  double tokens_ = 0.0;
  MonotonicClock::time_point last_refill_;
};

enum class LimiterKind : std::uint8_t { Upload, Download };

// The engine's two buckets, made once with the engine and shared by the scheduler (which sets the
// rates) and every running copy. Both start at rate 0 with empty buckets.
struct Limiters {
  explicit Limiters(const MonotonicClock& clock = MonotonicClock::steady())
      : upload(clock), download(clock) {}
  Throttle upload;
  Throttle download;
  Throttle& of(LimiterKind kind) { return kind == LimiterKind::Upload ? upload : download; }
};

// A ByteSink that takes tokens from one bucket before each write and passes at most that many
// bytes (never more than Throttle::kMaxTake) to the inner sink; what the inner sink did not take
// goes back to the bucket. With no bucket, or a bucket at rate 0, writes pass through whole, and
// so do whole chunks when the inner sink takes them; under a limit a chunk is written piece by piece.
// Flush and shutdown pass straight through. The inner sink is borrowed for the wrapper's life.
class ThrottledSink final : public ByteSink {
 public:
  ThrottledSink(ByteSink& inner, Throttle* bucket) : inner_(inner), bucket_(bucket) {}
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override;
  bool takes_chunks() const override { return unlimited() && inner_.takes_chunks(); }
  Task<Status> write_chunk(OwnedChunk chunk) override;
  Task<Status> flush() override;
  Task<Status> shutdown() override;

 private:
  bool unlimited() const { return bucket_ == nullptr || bucket_->rate() == 0; }
  ByteSink& inner_;
  Throttle* bucket_;
};

}  // namespace zav
