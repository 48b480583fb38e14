// The scheduler's task: one per engine that, pass by pass, puts due retries back into the queue,
// sets the bandwidth limiters, starts the jobs the scheduler's view says can start, and closes idle
// pooled connections. A pass reads nothing from the store but the settings' copy in memory, so a
// pass costs the same however long the queue. A runner whose file is done starts the jobs its
// slots let start itself (start_freed), without a pass.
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

Task<void> Engine::wake_due_retries(std::int64_t now) {
  const std::vector<std::string> due = scheduler_.due_retries(now);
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
  const auto woken = co_await writer_->write_all(std::move(requests));
  for (std::size_t i = 0; i < due.size(); ++i) {
    if (woken[i])
      after_write(*woken[i]);
    else
      scheduler_.forget_wait(due[i]);
  }
}

void Engine::apply_bandwidth_window(const Settings& settings, std::int64_t now) {
  const bool apply = limits_apply_at_hour(settings, local_hour(now, clock_->local_offset_seconds(now)));
  limiters_->upload.set_rate(apply ? upload_limit_bytes_per_sec(settings) : 0);
  limiters_->download.set_rate(apply ? download_limit_bytes_per_sec(settings) : 0);
}

Task<bool> Engine::scheduler_pass() {
  if (shutdown_.is_cancelled()) co_return false;
  const std::int64_t now = clock_->unix_now();
  // Rows committed by another process (a tool, another copy of the program) are read again.
  if (auto outside = store_->outside_changes(); outside && *outside != seen_outside_) {
    seen_outside_ = *outside;
    if (auto r = reload_queue(); !r) ZAV_LOG_ERROR(kTarget, "scheduler: {}", r.error().message());
  }
  co_await wake_due_retries(now);
  // outside_changes has just looked at other connections' commits.
  auto settings = store_->seen_settings();
  if (!settings) {
    ZAV_LOG_ERROR(kTarget, "scheduler: {}", settings.error().message());
  } else {
    apply_bandwidth_window(*settings, now);
    start_chosen(*settings, now);
  }
  for (auto& c : pool_.take_stale(clock_->steady_now()))
    (void)co_await c->close();
  co_return true;
}

void Engine::start_chosen(const Settings& settings, std::int64_t now) {
  auto chosen = scheduler_.choose(settings.maxConcurrent, settings.maxPerServer, shutdown_, now);
  if (chosen.empty()) return;
  auto self = shared_from_this();
  for (auto& c : chosen)
    spawn([](std::shared_ptr<Engine> e, Scheduler::Start c) -> Task<void> {
      co_await e->run_job(std::move(c.id), std::move(c.token), std::move(c.stop));
    }(self, std::move(c)));
}

void Engine::start_freed() {
  if (shutdown_.is_cancelled()) return;
  auto settings = store_->seen_settings();
  if (!settings) {
    wake();  // the task's pass reports it
    return;
  }
  start_chosen(*settings, clock_->unix_now());
}

Task<void> Engine::run_scheduler() {
  using namespace asio::experimental::awaitable_operators;
  auto self = shared_from_this();  // the task keeps the engine alive
  auto ex = co_await asio::this_coro::executor;
  while (co_await scheduler_pass()) {
    const std::int64_t now = clock_->unix_now();
    const auto due = scheduler_.next_due(now);
    const bool near = due && *due <= now + 1;
    asio::steady_timer timer(ex);
    if (near)
      timer.expires_after(kNearInterval);
    else
      timer.expires_after(kPassInterval);
    ErrorCode ignored;
    (void)co_await (wake_.wait(asio::redirect_error(asio::use_awaitable, ignored)) ||
                    timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored)) ||
                    shutdown_.cancelled(asio::redirect_error(asio::use_awaitable, ignored)));
  }
  scheduler_running_ = false;
}

}  // namespace zav
