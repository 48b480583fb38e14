/*
 * Passes the dialog's requests on to the store and hands a job to run_scheduled_job as a spawned
 * task when a run is asked for. Saving checks the job before it gets an id or is written, so a
 * refused job leaves the store unchanged.
 */
#include "desktop/commands/schedules.hpp"

#include <chrono>

#include "core/store/store.hpp"
#include "core/text/uuid.hpp"
#include "desktop/app_state.hpp"
#include "desktop/schedules/scheduled_runs.hpp"
#include "desktop/sync/sides.hpp"

namespace zav::desktop {

Task<Result<std::vector<ScheduledJob>>> schedules_list(AppState& state) {
  co_return state.store->list_schedules();
}

Task<Result<ScheduledJob>> schedule_save(AppState& state, ScheduleSaveArgs args) {
  ScheduledJob& job = args.job;
  if (!job.left.profile_id && !job.right.profile_id)
    co_return fail(CoreError::invalid("pick a site on at least one side"));
  // An unattended run must never start from an empty or relative folder: refused here, once.
  ZAV_CO_TRY_VOID(check_endpoint(job.left, "left"));
  ZAV_CO_TRY_VOID(check_endpoint(job.right, "right"));
  // An empty id marks a new job. With any other id, created_at is stored as the page sent it; here
  // it is set in seconds since 1970.
  if (job.id.empty()) {
    job.id = new_uuid();
    job.created_at =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
  }
  ZAV_CO_TRY_VOID(state.store->save_schedule(job));
  co_return std::move(job);
}

Task<Status> schedule_delete(AppState& state, ScheduleIdArgs args) {
  co_return state.store->delete_schedule(args.id);
}

Task<Status> schedule_run_now(CommandContext& ctx, ScheduleIdArgs args) {
  auto state = ctx.app.try_state<AppState>();
  if (!state) co_return fail(CoreError::invalid("the application is still starting"));
  ZAV_CO_TRY(std::vector<ScheduledJob> jobs, state->store->list_schedules());
  for (ScheduledJob& job : jobs) {
    if (job.id != args.id) continue;
    // The job is moved out of the list, so the loop must return right after. The run's own outcome
    // does not reach this answer.
    ctx.app.spawn(run_scheduled_job(ctx.app, std::move(job)));
    co_return Status{};
  }
  co_return fail(CoreError::not_found("scheduled job"));
}

}  // namespace zav::desktop
