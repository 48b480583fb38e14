#include "desktop/commands/queue.hpp"

#include <array>

#include "core/engine/engine.hpp"
#include "core/engine/events.hpp"
#include "core/paths.hpp"
#include "core/store/store.hpp"
#include "desktop/app_state.hpp"
#include "desktop/org/site_access.hpp"

namespace zav::desktop {
namespace {

Status site_exists(Store& store, std::string_view id) {
  ZAV_TRY_VOID(store.get_profile(id));
  return {};
}

// The command's own checks of one item, before anything is handed to the engine. The normalised
// paths are only checked: the engine gets the item as the page sent it.
Status check_item(Store& store, const OrgState* org, const NewTransfer& item) {
  if (item.direction == Direction::Copy) {
    // A copy's local path is the path on the destination site.
    ZAV_TRY_VOID(normalize_remote_path(item.local_path));
    if (item.dest_profile_id) ZAV_TRY_VOID(site_exists(store, *item.dest_profile_id));
  } else {
    ZAV_TRY_VOID(require_absolute_path(item.local_path));
  }
  ZAV_TRY_VOID(normalize_remote_path(item.remote_path));
  ZAV_TRY_VOID(site_exists(store, item.profile_id));
  return check_job_access(org, item);
}

// Another task moved or removed the job after the list was read: the all-forms pass over it.
bool state_moved_on(const CoreError& e) {
  return e.is(CoreError::Kind::Invalid) || e.is(CoreError::Kind::NotFound);
}

using JobStep = Status (Engine::*)(std::string_view);

Status for_each_listed(AppState& state, std::span<const JobState> states, JobStep step) {
  ZAV_TRY(const auto jobs, state.store->jobs_in_states(states));
  for (const auto& job : jobs) {
    auto done = (state.engine.get()->*step)(job.id);
    if (!done && !state_moved_on(done.error())) return done;
  }
  return {};
}

}  // namespace

Task<Result<std::vector<TransferJob>>> queue_add(AppState& state, QueueAddArgs args) {
  for (const auto& item : args.items)
    ZAV_CO_TRY_VOID(check_item(*state.store, state.org.get(), item));
  // The engine checks every item's direction before it stores any, and stores all in one
  // transaction: a refused list leaves the queue as it was.
  co_return state.engine->enqueue(args.items);
}

Task<Result<std::vector<TransferJob>>> queue_list(AppState& state) {
  co_return state.store->list_jobs();
}

Task<Status> queue_pause(AppState& state, JobIdArgs args) {
  co_return state.engine->pause(args.id);
}

Task<Status> queue_resume(AppState& state, JobIdArgs args) {
  co_return state.engine->resume(args.id);
}

Task<Status> queue_cancel(AppState& state, JobIdArgs args) {
  co_return state.engine->cancel(args.id);
}

Task<Status> queue_pause_all(AppState& state) {
  static constexpr std::array kStates{JobState::Queued, JobState::RetryWait, JobState::Preparing,
                                      JobState::Active, JobState::Verifying};
  co_return for_each_listed(state, kStates, &Engine::pause);
}

Task<Status> queue_resume_all(AppState& state) {
  static constexpr std::array kStates{JobState::Paused};
  co_return for_each_listed(state, kStates, &Engine::resume);
}

Task<Status> queue_remove(AppState& state, JobIdArgs args) {
  Engine& engine = *state.engine;
  // Held first, so the scheduler cannot start one of the rows between the stops and the delete.
  ZAV_CO_TRY_VOID(state.store->hold_job_with_children(args.id));
  // A folder still being walked is stopped before its children are listed: it stores no further
  // child (and none at all once its row is gone), so every child is in the list below.
  engine.stop_running(args.id, StopReason::Cancel);
  ZAV_CO_TRY(const auto ids, engine.job_with_descendants(args.id));
  for (const auto& id : ids)
    engine.stop_running(id, StopReason::Cancel);
  ZAV_CO_TRY_VOID(state.store->remove_job_with_children(args.id));
  for (const auto& id : ids)
    engine.forget_removed(id);
  engine.emit(JobRemoved{args.id});
  co_return Status{};
}

Task<Result<std::uint64_t>> queue_clear_finished(AppState& state) {
  ZAV_CO_TRY(const std::int64_t removed, state.store->clear_finished_jobs());
  state.engine->emit(QueueChanged{});
  co_return static_cast<std::uint64_t>(removed);
}

Task<Status> queue_set_priority(AppState& state, JobPriorityArgs args) {
  const std::int64_t priority = args.priority;
  ZAV_CO_TRY_VOID(
      state.engine->update_job_with(args.id, [priority](TransferJob& j) { j.priority = priority; }));
  state.engine->wake();
  co_return Status{};
}

Task<Status> queue_resolve_conflict(AppState& state, ResolveConflictArgs args) {
  if (args.policy == ConflictPolicy::Ask)
    co_return fail(CoreError::invalid("choose overwrite, skip, rename or overwrite if newer"));
  ZAV_CO_TRY(const TransferJob job, state.store->get_job(args.id));
  std::vector<std::string> ids{job.id};
  if (args.apply_to_all && job.parent_id) {
    ZAV_CO_TRY(const auto siblings, state.store->child_jobs(*job.parent_id));
    for (const auto& s : siblings)
      if (s.id != job.id && (s.state == JobState::Queued || s.state == JobState::Conflict))
        ids.push_back(s.id);
  }
  const ConflictPolicy policy = args.policy;
  for (const auto& id : ids) {
    ZAV_CO_TRY_VOID(state.engine->update_job_with(id, [policy](TransferJob& j) {
      j.conflict_policy = policy;
      if (j.state == JobState::Conflict) {
        j.state = JobState::Queued;
        j.conflict.reset();
      }
    }));
  }
  state.engine->wake();
  co_return Status{};
}

}  // namespace zav::desktop
