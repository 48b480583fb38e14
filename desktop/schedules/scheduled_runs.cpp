#include "desktop/schedules/scheduled_runs.hpp"

#include <fmt/format.h>

#include <chrono>

#include "core/async/timeout.hpp"
#include "core/engine/engine.hpp"
#include "core/log/logger.hpp"
#include "core/schedule/timetable.hpp"
#include "core/store/store.hpp"
#include "desktop/app_state.hpp"
#include "desktop/shared_states.hpp"
#include "desktop/sync/run_plan.hpp"
#include "desktop/sync/sides.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::schedules";
constexpr std::chrono::seconds kTick{30};

std::string failed(const CoreError& e) {
  return "Failed: " + command_error_from(e).message;
}

// Marks the job in `Running` for the life of the object; `taken` is false when it was there already.
class RunMark {
 public:
  RunMark(std::shared_ptr<Running> running, std::string id)
      : running_(std::move(running)), id_(std::move(id)) {
    if (!running_) return;
    std::lock_guard lock(running_->mutex);
    taken_ = running_->ids.insert(id_).second;
  }
  ~RunMark() {
    if (!running_ || !taken_) return;
    std::lock_guard lock(running_->mutex);
    running_->ids.erase(id_);
  }
  RunMark(const RunMark&) = delete;
  RunMark& operator=(const RunMark&) = delete;
  bool taken() const { return taken_ || !running_; }

 private:
  std::shared_ptr<Running> running_;
  std::string id_;
  bool taken_ = false;
};

// Compares, chooses and carries out; answers the outcome text.
Task<std::string> run_once(AppState& state, const ScheduledJob& job) {
  auto items =
      co_await compare_endpoints(state, job.left, job.right, job.options, job.mode, job.delete_extra);
  if (!items) co_return failed(items.error());
  std::vector<DiffItem> todo;
  for (DiffItem& item : *items)
    if (item.action != SyncAction::Skip) todo.push_back(std::move(item));
  if (todo.empty()) co_return std::string("Already up to date");
  auto done = co_await run_sync_plan(state, job.left, job.right, std::move(todo), true);
  if (!done) co_return failed(done.error());
  co_return schedule_outcome_text(*done);
}

// Writes the outcome onto the job as stored now: edits made during the run survive, and a job
// deleted meanwhile stays deleted.
void record_outcome(Store& store, const ScheduledJob& job, std::int64_t when, const std::string& outcome) {
  auto jobs = store.list_schedules();
  if (!jobs) return;
  for (ScheduledJob& stored : *jobs) {
    if (stored.id != job.id) continue;
    stored.last_run = when;
    stored.last_result = outcome;
    (void)store.save_schedule(stored);
    return;
  }
}

std::int64_t unix_now(const AppState& state) {
  if (state.engine) return state.engine->clock().unix_now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string schedule_outcome_text(const SyncPlanResult& result) {
  std::string text = fmt::format("{} transfer(s) queued", result.queued);
  if (result.deleted > 0) text += fmt::format(", {} deleted", result.deleted);
  if (result.already_queued > 0)
    text += fmt::format(", {} still queued from an earlier run", result.already_queued);
  if (!result.errors.empty())
    text += fmt::format(", {} problem(s): {}", result.errors.size(), result.errors.front());
  return text;
}

Task<void> run_scheduled_job(App app, ScheduledJob job) {
  auto state = app.try_state<AppState>();
  if (!state) co_return;
  {
    RunMark mark(app.try_state<Running>(), job.id);
    if (!mark.taken()) co_return;
    ZAV_LOG_INFO(kLogTarget, "schedule: running \"{}\"", job.name);
    const std::string outcome = co_await run_once(*state, job);
    const std::int64_t when = unix_now(*state);
    ZAV_LOG_INFO(kLogTarget, "schedule: \"{}\": {}", job.name, outcome);
    record_outcome(*state->store, job, when, outcome);
  }
  (void)app.emit(kSchedulesChangedEvent, "null");
}

std::vector<std::string> schedule_tick(const App& app) {
  std::vector<std::string> started;
  auto state = app.try_state<AppState>();
  if (!state) return started;
  auto jobs = state->store->list_schedules();
  if (!jobs) {
    ZAV_LOG_ERROR(kLogTarget, "schedules: {}", jobs.error().message());
    return started;
  }
  const SysSeconds now{std::chrono::seconds{unix_now(*state)}};
  for (ScheduledJob& job : *jobs) {
    if (!job.enabled) continue;
    const std::int64_t reference = job.last_run.value_or(job.created_at);
    if (now < next_run(job.timetable, reference, now)) continue;
    started.push_back(job.id);
    app.spawn(run_scheduled_job(app, std::move(job)));
  }
  return started;
}

Task<void> scheduler_loop(App app) {
  for (;;) {
    (void)co_await sleep_for(kTick);
    (void)schedule_tick(app);
  }
}

}  // namespace zav::desktop
