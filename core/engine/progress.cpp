/*
 * Samples a shared byte counter at a fixed interval in a spawned coroutine and turns it into
 * smoothed speeds, published samples and occasional saves. The handle and the coroutine share one
 * State. Cancelling its token ends the sleep and with it the loop, and the completion handler then
 * signals the Notify that stop waits on.
 */
#include "core/engine/progress.hpp"

#include "core/async/cancel.hpp"
#include "core/async/notify.hpp"
#include "core/async/timeout.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>

namespace zav {

double SpeedMeter::sample(std::uint64_t bytes, double elapsed_seconds) {
  const double elapsed = std::max(elapsed_seconds, 0.001);
  // The subtraction is unsigned and would wrap to a huge number if the counter had gone down.
  const std::uint64_t moved = bytes > last_bytes_ ? bytes - last_bytes_ : 0;
  const double instant = static_cast<double>(moved) / elapsed;
  // An old speed of 100 and a measured 200 give 70 + 60 = 130. Exactly 0.0 means no estimate yet,
  // so after leading idle samples the first movement is taken whole.
  speed_ = speed_ == 0.0 ? instant : 0.7 * speed_ + 0.3 * instant;
  last_bytes_ = bytes;
  return speed_;
}

struct ProgressReporter::State {
  ProgressSink& sink;
  std::string job_id;
  std::shared_ptr<ProgressCounter> counter;
  std::uint64_t total;
  std::chrono::milliseconds interval;
  CancellationToken stop;
  Notify ended;
};

namespace {

Task<void> report_progress(std::shared_ptr<ProgressReporter::State> s) {
  SpeedMeter meter(s->counter->load(std::memory_order_relaxed));
  auto last = std::chrono::steady_clock::now();
  std::uint32_t ticks = 0;
  while (co_await sleep_for(s->interval, s->stop)) {
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t done = s->counter->load(std::memory_order_relaxed);
    const double speed = meter.sample(done, std::chrono::duration<double>(now - last).count());
    last = now;
    s->sink.publish_progress(ProgressSample{s->job_id, done, s->total, speed});
    if (++ticks % kProgressSaveEvery == 0) (void)s->sink.save_progress(s->job_id, done, s->total);
  }
}

}  // namespace

ProgressReporter::ProgressReporter(std::shared_ptr<State> s) : s_(std::move(s)) {}
ProgressReporter::ProgressReporter(ProgressReporter&&) noexcept = default;
ProgressReporter& ProgressReporter::operator=(ProgressReporter&&) noexcept = default;

ProgressReporter::~ProgressReporter() {
  if (s_) s_->stop.cancel();
}

Task<void> ProgressReporter::stop() {
  if (!s_) co_return;
  // Emptying s_ makes a second stop return at once, and the local pointer keeps the State alive
  // during the wait.
  auto s = std::move(s_);
  s->stop.cancel();
  co_await s->ended.wait(asio::as_tuple(asio::use_awaitable));
}

ProgressReporter spawn_progress_reporter(asio::any_io_executor executor, ProgressSink& sink,
                                         std::string job_id, std::shared_ptr<ProgressCounter> counter,
                                         std::uint64_t total, std::chrono::milliseconds interval) {
  auto s = std::make_shared<ProgressReporter::State>(
      ProgressReporter::State{sink, std::move(job_id), std::move(counter), total, interval, {}, {}});
  // The handler holds the State too, so it outlives a dropped handle, and it also runs when the
  // task ends by an exception.
  asio::co_spawn(asio::make_strand(executor), report_progress(s),
                 [s](std::exception_ptr) { s->ended.notify_one(); });
  return ProgressReporter(s);
}

}  // namespace zav
