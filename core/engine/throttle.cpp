/*
 * Refills a token bucket from elapsed clock time and makes writers sleep until it holds enough for
 * their next piece. The bucket has no timer of its own: tokens grow only inside take, so a waiting
 * writer must keep asking. ThrottledSink::write is that loop: it asks, sleeps or writes the
 * granted bytes, then returns what the inner sink left. Token count and refill time change
 * together under one mutex.
 */
#include "core/engine/throttle.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>

namespace zav {

namespace {

class SteadyClock final : public MonotonicClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

constexpr double kBucketSeconds = 0.25;
// The smallest grant worth a write: 10 ms of data (at least one byte, at most the bucket). Without
// it a writer that asks again at once is granted the few bytes that built up in between, and a
// limited copy turns into a busy loop of tiny writes.
constexpr double kMinGrantSeconds = 0.01;
constexpr std::chrono::nanoseconds kMinWait = std::chrono::milliseconds(1);
constexpr std::chrono::nanoseconds kMaxWait = std::chrono::milliseconds(250);

}  // namespace

const MonotonicClock& MonotonicClock::steady() {
  static const SteadyClock clock;
  return clock;
}

Throttle::Throttle(const MonotonicClock& clock) : clock_(clock), last_refill_(clock.now()) {}

void Throttle::set_rate(std::uint64_t bytes_per_second) {
  const std::uint64_t old = rate_.exchange(bytes_per_second, std::memory_order_relaxed);
  if (old == bytes_per_second) return;
  std::lock_guard lock(mutex_);
  // Tokens saved at the old rate are dropped and the refill time restarts, so time before the
  // change earns nothing at the new rate.
  tokens_ = 0.0;
  last_refill_ = clock_.now();
}

TakeResult Throttle::take(std::uint64_t n) {
  const std::uint64_t r = rate_.load(std::memory_order_relaxed);
  if (r == 0) return TakeResult{n, {}};
  const double rate = static_cast<double>(r);
  // A quarter second of data, but at least one token, or a rate under 4 B/s would never grant.
  const double capacity = std::max(kBucketSeconds * rate, 1.0);

  std::lock_guard lock(mutex_);
  const auto now = clock_.now();
  const double elapsed = now > last_refill_ ? std::chrono::duration<double>(now - last_refill_).count() : 0.0;
  tokens_ = std::min(tokens_ + elapsed * rate, capacity);
  last_refill_ = now;

  // At 100000 B/s this is 1000 bytes, but a 200-byte request needs only 200 tokens.
  const double smallest =
      std::min(std::max(1.0, std::min(capacity, kMinGrantSeconds * rate)), static_cast<double>(n));
  if (tokens_ >= smallest && tokens_ >= 1.0 && n > 0) {
    const auto whole = static_cast<std::uint64_t>(std::floor(tokens_));
    const std::uint64_t g = std::min(n, whole);
    tokens_ -= static_cast<double>(g);
    return TakeResult{g, {}};
  }
  // The wait aims at the whole request or a full bucket, not the smallest grant. At 100000 B/s
  // with 600 tokens, a 65536-byte request needs 25000 and waits 244 ms.
  const double need = std::max(std::min(capacity, static_cast<double>(n)), 1.0);
  const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>((need - tokens_) / rate));
  return TakeResult{0, std::clamp(wait, kMinWait, kMaxWait)};
}

void Throttle::give_back(std::uint64_t n) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  // This may lift the count above capacity; the next take trims it.
  tokens_ += static_cast<double>(n);
}

double Throttle::tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

Task<Result<std::size_t>> ThrottledSink::write(std::span<const std::uint8_t> data) {
  // An empty write must not reach the loop, since take(0) is never a grant.
  if (data.empty()) co_return co_await inner_.write(data);
  for (;;) {
    // Checked on every pass, so a sleeping writer notices a lifted limit after its current wait.
    if (unlimited()) co_return co_await inner_.write(data);
    const TakeResult t = bucket_->take(std::min<std::uint64_t>(data.size(), Throttle::kMaxTake));
    if (!t.is_grant()) {
      asio::steady_timer timer(co_await asio::this_coro::executor, t.wait);
      const auto waited = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      if (std::get<0>(waited)) co_return fail(CoreError::cancelled());
      continue;
    }
    const auto g = static_cast<std::size_t>(t.granted);
    auto written = co_await inner_.write(data.first(g));
    // A failed write counts as zero bytes, so its whole grant goes back; the min keeps g - w from
    // wrapping.
    const std::size_t w = written ? std::min(*written, g) : 0;
    bucket_->give_back(g - w);
    co_return written;
  }
}

Task<Status> ThrottledSink::write_chunk(OwnedChunk chunk) {
  if (unlimited() && inner_.takes_chunks()) co_return co_await inner_.write_chunk(std::move(chunk));
  // Passing *this instead of inner_ charges the bytes to the bucket.
  co_return co_await write_all(*this, chunk.bytes());
}

Task<Status> ThrottledSink::flush() {
  co_return co_await inner_.flush();
}

Task<Status> ThrottledSink::shutdown() {
  co_return co_await inner_.shutdown();
}

}  // namespace zav
