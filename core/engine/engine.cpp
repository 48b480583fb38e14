// The engine's own work: building and wiring its parts, start, shut-down, the queue control and
// the events.
#include "core/engine/engine.hpp"

#include "core/engine/job_state.hpp"
#include "core/engine/partial_files.hpp"
#include "core/engine/queue_statements.hpp"
#include "core/engine/throttle.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

namespace zav {

namespace {

constexpr std::string_view kTarget = "zav_core::engine";

bool request_is_consistent(const NewTransfer& r) {
  return (r.direction == Direction::Copy) == r.dest_profile_id.has_value();
}

// A job that may have left a partial file behind: a file job that has started at least once.
bool may_have_partial(const TransferJob& j) {
  return !j.is_dir && (j.started_at || j.bytes_done > 0);
}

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
      rows_(store_, [this](const TransferJob& job) { row_written(job); }) {}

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
  task_.mark_started();
  spawn(task_.run());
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
  spawn_closing(leases_.close());
}

Result<std::vector<TransferJob>> Engine::enqueue(const std::vector<NewTransfer>& requests) {
  ZAV_TRY(const Settings settings, store_->load_settings());
  for (const auto& r : requests)
    if (!request_is_consistent(r))
      return fail(
          CoreError::invalid("a site-to-site copy needs a destination site, and only a copy has one"));
  const std::int64_t now = clock_->unix_now();
  std::vector<TransferJob> jobs;
  jobs.reserve(requests.size());
  for (const auto& r : requests)
    jobs.push_back(new_job(settings, r, nullptr, now));
  // One transaction for the whole list: a large enqueue costs one commit, not one per job.
  ZAV_TRY(const auto rowids, insert_jobs(*store_, jobs));
  note_new_jobs(jobs, rowids);
  if (jobs.empty()) return jobs;
  announce_added(jobs);
  wake();
  return jobs;
}

Status Engine::resume(std::string_view id) {
  ZAV_TRY(const auto ids, job_with_descendants(id));
  for (const auto& one : ids) {
    // Paused or cancelled but still ending: its runner resumes it once its final row is written.
    if (scheduler_.ask_resume(one)) continue;
    ZAV_TRY_VOID(resume_one(one));
  }
  wake();
  return {};
}

Status Engine::resume_one(const std::string& id) {
  ZAV_TRY(const TransferJob job, store_->get_job(id));
  const JobState s = job.state;
  if (s != JobState::Paused && s != JobState::RetryWait && s != JobState::Failed && s != JobState::Cancelled)
    return {};
  ZAV_TRY_VOID(update_job_with(id, [](TransferJob& j) {
    if (j.state != JobState::Paused) j.attempts = 0;
    j.state = JobState::Queued;
    j.error.reset();
    j.error_code.reset();
    j.next_attempt_at.reset();
  }));
  return {};
}

void Engine::resume_after_stop(const std::string& id) {
  if (auto r = resume_one(id); !r && !is_not_found(r.error()))
    ZAV_LOG_ERROR(kTarget, "transfer {}: could not resume: {}", id, r.error().message());
}

// Pause and cancel mark every waiting job before they stop a running one: a stopped runner gives
// back its slot, and the scheduler would start the next waiting child before the loop reached it.
// A runner that ended between the two passes leaves its job waiting, marked in the second.
Status Engine::pause(std::string_view id) {
  ZAV_TRY(const auto ids, job_with_descendants(id));
  auto pause_waiting = [this](const std::string& one) -> Status {
    ZAV_TRY(const TransferJob job, store_->get_job(one));
    if (job.state != JobState::Queued && job.state != JobState::RetryWait) return {};
    ZAV_TRY_VOID(update_job_with(one, [](TransferJob& j) { j.state = JobState::Paused; }));
    // Started by the scheduler between the check and the write: its runner now sees the pause.
    stop_running(one, StopReason::Pause);
    return {};
  };
  std::vector<std::string> running;
  for (const auto& one : ids) {
    if (is_running(one))
      running.push_back(one);
    else
      ZAV_TRY_VOID(pause_waiting(one));
  }
  for (const auto& one : running)
    if (!stop_running(one, StopReason::Pause)) ZAV_TRY_VOID(pause_waiting(one));
  return {};
}

Status Engine::cancel(std::string_view id) {
  ZAV_TRY(const auto ids, job_with_descendants(id));
  std::vector<TransferJob> partials;
  auto cancel_waiting = [&](const std::string& one) -> Status {
    ZAV_TRY(const TransferJob job, store_->get_job(one));
    if (is_finished(job.state)) return {};
    ZAV_TRY(TransferJob written, update_job_with(one, [this](TransferJob& j) {
              j.state = JobState::Cancelled;
              j.finished_at = clock_->unix_now();
            }));
    // Started just now by the scheduler: its runner finds the row cancelled and leaves it as it is,
    // so the partial file is removed here all the same.
    stop_running(one, StopReason::Cancel);
    if (may_have_partial(written)) partials.push_back(std::move(written));
    return {};
  };
  std::vector<std::string> running;
  Status result;
  for (const auto& one : ids) {
    if (is_running(one)) {
      running.push_back(one);
    } else if (result = cancel_waiting(one); !result) {
      break;
    }
  }
  for (const auto& one : running)
    if (!stop_running(one, StopReason::Cancel) && result) result = cancel_waiting(one);
  // Files of jobs cancelled before the failure are cleaned up all the same.
  if (!partials.empty()) spawn(remove_partial_files(connector_, local_, std::move(partials)));
  return result;
}

void Engine::announce_added(const std::vector<TransferJob>& jobs) {
  for (std::size_t at = 0; at < jobs.size(); at += kJobsPerEvent) {
    const std::size_t end = std::min(jobs.size(), at + kJobsPerEvent);
    emit(JobsAdded{std::vector<TransferJob>(jobs.begin() + at, jobs.begin() + end)});
  }
}

void Engine::note_new_jobs(const std::vector<TransferJob>& jobs, const std::vector<std::int64_t>& rowids) {
  for (std::size_t i = 0; i < jobs.size() && i < rowids.size(); ++i) {
    rows_.note_queued(jobs[i]);
    scheduler_.note(jobs[i], rowids[i]);
  }
}

Result<std::vector<std::string>> Engine::job_with_descendants(std::string_view id) {
  std::vector<std::string> ids{std::string(id)};
  ZAV_TRY(const auto children, store_->child_jobs(id));
  ids.reserve(children.size() + 1);
  for (const auto& c : children)
    ids.push_back(c.id);
  return ids;
}

Status Engine::save_progress(const std::string& id, std::uint64_t bytes_done,
                             std::optional<std::uint64_t> bytes_total) {
  rows_.save_progress(id, bytes_done, bytes_total);
  return {};
}

void Engine::row_written(const TransferJob& job) {
  scheduler_.note(job);
  if (on_job_written_) on_job_written_(*this, job);
  emit(JobUpdated{job});
}

Result<TransferJob> Engine::set_destination(std::string_view id, std::string path, bool local) {
  return update_job_with(id, [&](TransferJob& j) { (local ? j.local_path : j.remote_path) = path; });
}

Result<TransferJob> Engine::mark_verifying(std::string_view id) {
  // The rule allows "verifying" only from "active" (and itself); any other state is refused by name.
  return update_job_with(id, [](TransferJob& j) { j.state = JobState::Verifying; });
}

Result<TransferJob> Engine::set_digest(std::string_view id, std::optional<std::string> digest) {
  return update_job_with(id, [&](TransferJob& j) { j.digest = digest; });
}

namespace {

// A spawned task that is counted until its frame ends (finished, failed or dropped with its runtime).
Task<void> counted_task(Task<void> task, std::shared_ptr<std::atomic<std::size_t>> count) {
  struct Done {
    std::atomic<std::size_t>& n;
    ~Done() { n.fetch_sub(1); }
  } done{*count};
  co_await std::move(task);
}

}  // namespace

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
  spawned_->fetch_add(1);
  auto counted = counted_task(std::move(task), spawned_);
  asio::co_spawn(asio::make_strand(*ex), std::move(counted), asio::detached);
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
