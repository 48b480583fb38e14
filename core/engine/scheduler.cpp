// The scheduler: one task per engine that, pass by pass, puts due retries back into the queue, sets
// the bandwidth limiters, starts queued jobs within the limits and closes idle pooled connections.
#include "core/engine/engine.hpp"
#include "core/engine/queue_reads.hpp"

#include "core/engine/job_keys.hpp"
#include "core/engine/throttle.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <unordered_set>

namespace zav {

namespace {

constexpr std::string_view kTarget = "zav_core::engine";
constexpr auto kPassInterval = std::chrono::seconds(1);
constexpr auto kPoolIdleLimit = std::chrono::seconds(20);

// Queued rows are read only while a slot is free and only as far as a page: a pass over a queue
// of many thousand jobs reads its first rows, never the whole queue. A pass that follows nothing but
// the timer (no wake-up, no retry woken, the same running jobs and limits as the pass before, which
// started nothing) reads nothing at all. A longer read looks past jobs held back at the top of the
// queue (by the per-server or same-destination rules) at most every few seconds, so jobs of another
// site further down still start.
constexpr std::size_t kQueuedPage = 256;
constexpr std::size_t kFirstRows = 16;
constexpr std::size_t kDeepScanRows = 4096;
constexpr auto kDeepScanEvery = std::chrono::seconds(5);

unsigned local_hour(std::int64_t now, std::int64_t offset) {
  constexpr std::int64_t kDay = 86400;
  const std::int64_t in_day = ((now + offset) % kDay + kDay) % kDay;
  return static_cast<unsigned>(in_day / 3600);
}

}  // namespace

bool Engine::wake_due_retries(std::int64_t now) {
  static constexpr JobState kWaiting[] = {JobState::RetryWait};
  auto waiting = store_->jobs_in_states(kWaiting);
  if (!waiting) {
    ZAV_LOG_ERROR(kTarget, "scheduler: {}", waiting.error().message());
    return false;
  }
  bool moved = false;
  for (const auto& job : *waiting) {
    if (job.next_attempt_at && *job.next_attempt_at > now) continue;
    // A job changed meanwhile (resumed, cancelled, removed) is simply not woken here.
    moved = update_job_with(job.id, [](TransferJob& j) { j.state = JobState::Queued; }).has_value() || moved;
  }
  return moved;
}

void Engine::apply_bandwidth_window(const Settings& settings, std::int64_t now) {
  const bool apply = limits_apply_at_hour(settings, local_hour(now, clock_->local_offset_seconds(now)));
  limiters_->upload.set_rate(apply ? upload_limit_bytes_per_sec(settings) : 0);
  limiters_->download.set_rate(apply ? download_limit_bytes_per_sec(settings) : 0);
}

std::vector<Engine::StartChoice> Engine::choose_jobs(const Settings& settings, bool changed) {
  std::vector<StartChoice> chosen;
  const std::size_t max_concurrent = settings.maxConcurrent;
  const std::size_t max_per_server = settings.maxPerServer;
  if (running_count() >= max_concurrent) return chosen;  // nothing could start: read nothing

  const auto now = clock_->steady_now();
  const bool deep = now - last_deep_scan_ >= kDeepScanEvery;
  if (!changed && !deep) return chosen;
  if (deep) last_deep_scan_ = now;
  const std::size_t limit = deep ? kDeepScanRows : kQueuedPage;

  // The store's lock is taken under this one, never the other way round.
  std::lock_guard lock(running_mutex_);
  if (shutdown_.is_cancelled()) return chosen;
  std::unordered_map<std::string, std::size_t> per_server;
  std::unordered_set<std::string> writing;
  for (const auto& [id, r] : running_) {
    for (const auto& k : r.server_keys)
      ++per_server[k];
    if (!r.destination_key.empty()) writing.insert(r.destination_key);
  }
  // Pieces of growing size up to the limit: a job's end frees one slot, which the first rows fill.
  std::size_t rows = kFirstRows;
  for (std::size_t offset = 0; offset < limit && running_.size() < max_concurrent;
       offset += rows, rows *= 2) {
    rows = std::min(rows, limit - offset);
    auto queued = schedulable_page(*store_, JobState::Queued, rows, offset);
    if (!queued) {
      ZAV_LOG_ERROR(kTarget, "scheduler: {}", queued.error().message());
      break;
    }
    for (const auto& job : *queued) {
      if (running_.size() >= max_concurrent) break;
      if (running_.contains(job.id)) continue;
      auto keys = server_keys(job);
      bool full = false;
      for (const auto& k : keys)
        full = full || per_server[k] >= max_per_server;
      if (full) continue;
      auto dest = destination_key(job);
      if (!dest.empty() && writing.contains(dest)) continue;  // another job writes that file now
      for (const auto& k : keys)
        ++per_server[k];
      if (!dest.empty()) writing.insert(dest);
      RunningJob entry{std::move(keys), std::move(dest), shutdown_.child(), std::make_shared<StopCell>()};
      chosen.push_back({job.id, entry.token, entry.stop_reason});
      running_.emplace(job.id, std::move(entry));
    }
    if (queued->size() < rows) break;  // the end of the queue
  }
  return chosen;
}

std::vector<RemoteFsPtr> Engine::take_stale_pooled() {
  const auto now = clock_->steady_now();
  std::vector<RemoteFsPtr> stale;
  std::lock_guard lock(pool_mutex_);
  for (auto it = pool_.begin(); it != pool_.end();) {
    auto& list = it->second;
    std::vector<PooledConnection> keep;
    for (auto& p : list) {
      // A clock that went backwards counts as fresh.
      if (now < p.idle_since || now - p.idle_since < kPoolIdleLimit) {
        keep.push_back(std::move(p));
      } else {
        stale.push_back(std::move(p.connection));
      }
    }
    list = std::move(keep);
    it = list.empty() ? pool_.erase(it) : std::next(it);
  }
  return stale;
}

Task<bool> Engine::scheduler_pass() {
  if (shutdown_.is_cancelled()) co_return false;
  const std::int64_t now = clock_->unix_now();
  const bool retried = wake_due_retries(now);
  auto settings = store_->load_settings();
  if (!settings) {
    ZAV_LOG_ERROR(kTarget, "scheduler: {}", settings.error().message());
  } else {
    apply_bandwidth_window(*settings, now);
    // What could let a queued job start since the pass before.
    const PassInputs inputs{running_count(), settings->maxConcurrent, settings->maxPerServer};
    const bool changed = woken_.exchange(false) || retried || inputs != last_inputs_;
    auto chosen = choose_jobs(*settings, changed);
    last_inputs_ = {chosen.empty() ? inputs.running : SIZE_MAX, inputs.max_concurrent, inputs.max_per_server};
    auto self = shared_from_this();
    for (auto& c : chosen)
      spawn([](std::shared_ptr<Engine> e, StartChoice c) -> Task<void> {
        co_await e->run_job(std::move(c.id), std::move(c.token), std::move(c.stop));
      }(self, std::move(c)));
  }
  for (auto& c : take_stale_pooled())
    (void)co_await c->close();
  co_return true;
}

Task<void> Engine::run_scheduler() {
  using namespace asio::experimental::awaitable_operators;
  auto self = shared_from_this();  // the task keeps the engine alive
  auto ex = co_await asio::this_coro::executor;
  while (co_await scheduler_pass()) {
    asio::steady_timer timer(ex, kPassInterval);
    ErrorCode ignored;
    auto which = co_await (wake_.wait(asio::redirect_error(asio::use_awaitable, ignored)) ||
                           timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored)) ||
                           shutdown_.cancelled(asio::redirect_error(asio::use_awaitable, ignored)));
    if (which.index() == 0) woken_ = true;
  }
  scheduler_running_ = false;
}

}  // namespace zav
