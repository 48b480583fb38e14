// Building, start, shut-down, events and the replaced set of the Engine.
#include "core/engine/engine.hpp"
#include "core/engine/queue_reads.hpp"

#include "core/engine/throttle.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

namespace zav {

namespace {

constexpr std::string_view kTarget = "zav_core::engine";

}  // namespace

std::shared_ptr<Engine> Engine::make(EngineOptions options) {
  std::shared_ptr<Engine> engine(new Engine(std::move(options)));
  // A staged file waits for more to share its flush only while some job still moves data: the last
  // ones of a queue (or a single download) are flushed at once.
  engine->durability_->set_more_coming([weak = std::weak_ptr<Engine>(engine)] {
    auto e = weak.lock();
    return e && e->scheduler_.slot_holder_count() > 0;
  });
  return engine;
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
      walk_depth_limit_(o.walk_depth_limit),
      walk_entry_limit_(o.walk_entry_limit),
      events_(broadcast<EngineEvent>(o.event_capacity)),
      writer_(std::make_unique<JobWriter>(store_)) {}

Engine::~Engine() = default;

Status Engine::start(asio::any_io_executor ex) {
  {
    std::lock_guard lock(executor_mutex_);
    executor_ = ex;
  }
  ZAV_TRY(const std::int64_t recovered, store_->requeue_interrupted_jobs());
  if (recovered > 0)
    ZAV_LOG_INFO(kTarget, "queue: recovered {} interrupted transfer(s); they will resume", recovered);
  ZAV_TRY(const auto rows, runnable_rows(*store_));
  scheduler_.load(rows, Scheduler::Load::Replace);
  // Changed limits may let queued jobs start: the scheduler looks at once.
  store_->on_settings_change([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->wake();
  });
  scheduler_running_ = true;
  spawn(run_scheduler());
  return {};
}

Status Engine::reload_queue() {
  ZAV_TRY(const auto rows, runnable_rows(*store_));
  scheduler_.load(rows, Scheduler::Load::Merge);
  return {};
}

void Engine::shutdown() {
  shutdown_.cancel();
  scheduler_.cancel_running();
  spawn_closing(pool_.close());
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
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void Engine::emit(EngineEvent e) {
  events_.send(std::move(e));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace zav
