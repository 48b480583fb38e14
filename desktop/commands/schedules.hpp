// The scheduled jobs dialog's back end: schedules_list (every stored job, by name), schedule_save
// (a new job gets an id and its creation time; a job needs a site on at least one side and an
// absolute folder on each), schedule_delete (an unknown id is no error) and schedule_run_now
// (starts a run of the stored job, enabled or not, and answers at once).
// Threads: tasks on the runtime; each holds the store's lock for one statement.
#pragma once

#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/json/store_records.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

struct ScheduleSaveArgs {
  ScheduledJob job;
};

struct ScheduleIdArgs {
  std::string id;
};

Task<Result<std::vector<ScheduledJob>>> schedules_list(AppState& state);
Task<Result<ScheduledJob>> schedule_save(AppState& state, ScheduleSaveArgs args);
Task<Status> schedule_delete(AppState& state, ScheduleIdArgs args);
Task<Status> schedule_run_now(CommandContext& ctx, ScheduleIdArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::ScheduleSaveArgs> {
  static constexpr std::string_view name = "ScheduleSaveArgs";
  static auto fields() { return std::tuple{field("job", &zav::desktop::ScheduleSaveArgs::job)}; }
};

template <>
struct zav::json::Record<zav::desktop::ScheduleIdArgs> {
  static constexpr std::string_view name = "ScheduleIdArgs";
  static auto fields() { return std::tuple{field("id", &zav::desktop::ScheduleIdArgs::id)}; }
};
