// Scheduled synchronisation jobs in the background: the loop that wakes every 30 seconds and starts
// a run for each enabled job that is due (its timetable's next run after its last run, else after
// its creation, by the engine's clock), and the run itself: compare the two folders, choose each
// difference's action from the job's direction and mirror flag, carry the plan out (deletions at
// once, copies queued with the engine), then write `last_run` and `last_result` onto the job as it
// is stored now and send "schedules-changed".
//
// One run per job at a time (the shared `Running` set): a tick or "Run now" that finds its job
// running ends at once and sends nothing. A copy whose transfer from an earlier run has not finished
// is not queued again (said in the result). An unattended run deletes nothing after a comparison
// that had any error, and a missing source folder is an error, never an empty tree.
// Threads: tasks on the runtime; the store is reached one statement at a time; `Running`'s lock is
// held only to insert or remove one id.
#pragma once

#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/store/scheduled_job.hpp"
#include "core/sync/diff_item.hpp"
#include "desktop/app/app.hpp"

namespace zav::desktop {

inline constexpr std::string_view kSchedulesChangedEvent = "schedules-changed";

// The `last_result` of a run whose plan was carried out.
std::string schedule_outcome_text(const SyncPlanResult& result);

// Carries out one run of `job` to its end (see above); reports only through the job, the log and
// the event.
Task<void> run_scheduled_job(App app, ScheduledJob job);

// One pass of the loop: starts a run (a task of its own) for every enabled job due at the engine
// clock's present; answers the ids started. Nothing when the application state is not there yet.
std::vector<std::string> schedule_tick(const App& app);

// The loop: sleeps 30 seconds, then ticks, for ever.
Task<void> scheduler_loop(App app);

}  // namespace zav::desktop
