// Building, start, shut-down, events and the replaced set of the Engine.
#include "core/engine/engine.hpp"

#include "core/engine/throttle.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

namespace zav {

namespace {

constexpr std::string_view kTarget = "zav_core::engine";

// A job id nobody asked take_replaced about is dropped after this long, or when the set is full:
// only the relay asks, and only for jobs of organisation sites.
constexpr auto kReplacedKeep = std::chrono::minutes(10);
constexpr std::size_t kReplacedMax = 4096;

}  // namespace

std::shared_ptr<Engine> Engine::make(EngineOptions options) {
  return std::shared_ptr<Engine>(new Engine(std::move(options)));
}

Engine::Engine(EngineOptions o)
    : store_(std::move(o.store)),
      connector_(std::move(o.connector)),
      local_(std::move(o.local)),
      limiters_(o.limiters ? std::move(o.limiters) : std::make_shared<Limiters>()),
      clock_(o.clock ? std::move(o.clock) : system_clock()),
      retry_base_(o.retry_base),
      file_body_(std::move(o.file_body)),
      pick_(o.pick ? std::move(o.pick) : PickFn(random_pick)),
      on_job_written_(std::move(o.on_job_written)),
      events_(broadcast<EngineEvent>(o.event_capacity)) {}

Engine::~Engine() = default;

Status Engine::start(asio::any_io_executor ex) {
  {
    std::lock_guard lock(executor_mutex_);
    executor_ = ex;
  }
  ZAV_TRY(const std::int64_t recovered, store_->requeue_interrupted_jobs());
  if (recovered > 0)
    ZAV_LOG_INFO(kTarget, "queue: recovered {} interrupted transfer(s); they will resume", recovered);
  scheduler_running_ = true;
  spawn(run_scheduler());
  return {};
}

void Engine::shutdown() {
  shutdown_.cancel();
  {
    std::lock_guard lock(running_mutex_);
    for (auto& [id, job] : running_)
      job.token.cancel();
  }
  std::unordered_map<std::string, std::vector<PooledConnection>> taken;
  {
    std::lock_guard lock(pool_mutex_);
    taken.swap(pool_);
  }
  std::vector<RemoteFsPtr> connections;
  for (auto& [site, list] : taken)
    for (auto& pooled : list)
      connections.push_back(std::move(pooled.connection));
  spawn_closing(std::move(connections));
}

void Engine::spawn(Task<void> task) {
  std::optional<asio::any_io_executor> ex;
  {
    std::lock_guard lock(executor_mutex_);
    ex = executor_;
  }
  // Before start there is no runtime to run on; nothing is spawned before start in practice.
  if (!ex) return;
  // Each task on a strand of its own: the races inside it (a wait against a timer, work against a
  // token) complete their halves on different worker threads otherwise, and the losing half's
  // cancellation would race with its own completion.
  asio::co_spawn(asio::make_strand(*ex), std::move(task), asio::detached);
}

void Engine::spawn_closing(std::vector<RemoteFsPtr> connections) {
  if (connections.empty()) return;
  spawn([](std::vector<RemoteFsPtr> list) -> Task<void> {
    for (auto& c : list) {
      (void)co_await c->close();
      c.reset();
    }
  }(std::move(connections)));
}

// g++ 12 reports the optional inside the channel's receive value as maybe-uninitialized once
// send is inlined here (a false positive of its variant-of-vectors analysis); every event goes
// through this one function, so the warning is silenced in this one place.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void Engine::emit(const EngineEvent& e) {
  events_.send(e);
}
#pragma GCC diagnostic pop

void Engine::mark_replaced(std::string_view job_id) {
  const auto now = clock_->steady_now();
  std::lock_guard lock(replaced_mutex_);
  while (!replaced_order_.empty() &&
         (replaced_order_.size() >= kReplacedMax || now - replaced_order_.front().second > kReplacedKeep)) {
    auto& [id, at] = replaced_order_.front();
    auto it = replaced_.find(id);
    if (it != replaced_.end() && it->second == at) replaced_.erase(it);
    replaced_order_.pop_front();
  }
  std::string id(job_id);
  replaced_[id] = now;
  replaced_order_.emplace_back(std::move(id), now);
}

bool Engine::take_replaced(std::string_view job_id) {
  std::lock_guard lock(replaced_mutex_);
  return replaced_.erase(std::string(job_id)) > 0;
}

std::size_t Engine::replaced_count() const {
  std::lock_guard lock(replaced_mutex_);
  return replaced_.size();
}

std::size_t Engine::running_count() const {
  std::lock_guard lock(running_mutex_);
  return running_.size();
}

bool Engine::is_running(std::string_view id) const {
  std::lock_guard lock(running_mutex_);
  return running_.contains(std::string(id));
}

std::size_t Engine::pooled_count(std::string_view site_id) const {
  std::lock_guard lock(pool_mutex_);
  auto it = pool_.find(std::string(site_id));
  return it == pool_.end() ? 0 : it->second.size();
}

}  // namespace zav
