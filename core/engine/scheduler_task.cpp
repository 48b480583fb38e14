#include "core/engine/scheduler_task.hpp"

#include "core/engine/engine.hpp"
#include "core/engine/throttle.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zav {

namespace {

constexpr std::string_view kTarget = "zav_core::engine";
constexpr auto kPassInterval = std::chrono::seconds(1);
// Times of retries and site holds are whole seconds: close to one, passes come this often, so the
// job it releases starts within this long of its time.
constexpr auto kNearInterval = std::chrono::milliseconds(50);

unsigned local_hour(std::int64_t now, std::int64_t offset) {
  constexpr std::int64_t kDay = 86400;
  const std::int64_t in_day = ((now + offset) % kDay + kDay) % kDay;
  return static_cast<unsigned>(in_day / 3600);
}

}  // namespace

Task<void> SchedulerTask::wake_due_retries(std::int64_t now) {
  const std::vector<std::string> due = engine_.scheduler_.due_retries(now);
  if (due.empty()) co_return;
  // One hand-over to the job writer for all of them; the row is read there, in the transaction.
  std::vector<JobWriter::Request> requests;
  requests.reserve(due.size());
  for (const auto& id : due) {
    JobWriter::Request r;
    r.id = id;
    r.change = [](TransferJob& j) { j.state = JobState::Queued; };
    // A job changed meanwhile (resumed, cancelled, removed), even behind the engine's back, is
    // simply not woken here.
    r.only_if = [](const TransferJob& j) { return j.state == JobState::RetryWait; };
    requests.push_back(std::move(r));
  }
  const auto woken = co_await engine_.rows_.writer().write_all(std::move(requests));
  for (std::size_t i = 0; i < due.size(); ++i) {
    if (woken[i])
      engine_.rows_.after_write(*woken[i]);
    else
      engine_.scheduler_.forget_wait(due[i]);
  }
}

void SchedulerTask::apply_bandwidth_window(const Settings& settings, std::int64_t now) {
  const bool apply =
      limits_apply_at_hour(settings, local_hour(now, engine_.clock_->local_offset_seconds(now)));
  engine_.limiters_->upload.set_rate(apply ? upload_limit_bytes_per_sec(settings) : 0);
  engine_.limiters_->download.set_rate(apply ? download_limit_bytes_per_sec(settings) : 0);
}

Task<bool> SchedulerTask::pass() {
  if (engine_.shutdown_.is_cancelled()) co_return false;
  const std::int64_t now = engine_.clock_->unix_now();
  // Rows committed by another process (a tool, another copy of the program) are read again.
  if (auto outside = engine_.store_->outside_changes(); outside && *outside != seen_outside_) {
    seen_outside_ = *outside;
    if (auto r = engine_.reload_queue(); !r) ZAV_LOG_ERROR(kTarget, "scheduler: {}", r.error().message());
  }
  co_await wake_due_retries(now);
  // outside_changes has just looked at other connections' commits.
  auto settings = engine_.store_->seen_settings();
  if (!settings) {
    ZAV_LOG_ERROR(kTarget, "scheduler: {}", settings.error().message());
  } else {
    apply_bandwidth_window(*settings, now);
    start_chosen(*settings, now);
  }
  for (auto& c : engine_.leases_.take_stale(engine_.clock_->steady_now()))
    (void)co_await c->close();
  co_return true;
}

void SchedulerTask::start_chosen(const Settings& settings, std::int64_t now) {
  auto chosen =
      engine_.scheduler_.choose(settings.maxConcurrent, settings.maxPerServer, engine_.shutdown_, now);
  if (chosen.empty()) return;
  auto self = engine_.shared_from_this();
  for (auto& c : chosen)
    engine_.spawn([](std::shared_ptr<Engine> e, Scheduler::Start c) -> Task<void> {
      co_await e->run_job(std::move(c.id), std::move(c.token), std::move(c.stop));
    }(self, std::move(c)));
}

void SchedulerTask::start_freed() {
  if (engine_.shutdown_.is_cancelled()) return;
  auto settings = engine_.store_->seen_settings();
  if (!settings) {
    engine_.wake();  // the task's pass reports it
    return;
  }
  start_chosen(*settings, engine_.clock_->unix_now());
}

Task<void> SchedulerTask::run() {
  using namespace asio::experimental::awaitable_operators;
  auto self = engine_.shared_from_this();  // the task keeps the engine alive
  auto ex = co_await asio::this_coro::executor;
  while (co_await pass()) {
    const std::int64_t now = engine_.clock_->unix_now();
    const auto due = engine_.scheduler_.next_due(now);
    const bool near = due && *due <= now + 1;
    asio::steady_timer timer(ex);
    if (near)
      timer.expires_after(kNearInterval);
    else
      timer.expires_after(kPassInterval);
    ErrorCode ignored;
    (void)co_await (engine_.wake_.wait(asio::redirect_error(asio::use_awaitable, ignored)) ||
                    timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored)) ||
                    engine_.shutdown_.cancelled(asio::redirect_error(asio::use_awaitable, ignored)));
  }
  running_ = false;
}

}  // namespace zav
