// The queue commands: queue_add (check every requested transfer, then hand the whole list to the
// engine), queue_list, and the commands that steer jobs after they were added: pause, resume and
// cancel one job or all of them, remove a job with its children, clear the finished jobs, change a
// job's priority and settle a job held in conflict.
//
// Jobs reach the page in one JSON form, the TransferJob record of core/json/store_records.hpp (every
// member, absent ones as null); the engine's events carry the same form. Changes of a row go through
// the engine's versioned update (fresh read, transition check, three writes, job_updated).
// Threads: tasks on the runtime; the store and engine calls each hold their lock for one statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/engine/new_job.hpp"
#include "core/json/store_records.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

struct QueueAddArgs {
  std::vector<NewTransfer> items;
};
struct JobIdArgs {
  std::string id;
};
struct JobPriorityArgs {
  std::string id;
  std::int64_t priority = 0;
};
struct ResolveConflictArgs {
  std::string id;
  ConflictPolicy policy = ConflictPolicy::Ask;
  bool apply_to_all = false;
};

Task<Result<std::vector<TransferJob>>> queue_add(AppState& state, QueueAddArgs args);
Task<Result<std::vector<TransferJob>>> queue_list(AppState& state);
Task<Status> queue_pause(AppState& state, JobIdArgs args);
Task<Status> queue_resume(AppState& state, JobIdArgs args);
Task<Status> queue_cancel(AppState& state, JobIdArgs args);
Task<Status> queue_pause_all(AppState& state);
Task<Status> queue_resume_all(AppState& state);
Task<Status> queue_remove(AppState& state, JobIdArgs args);
Task<Result<std::uint64_t>> queue_clear_finished(AppState& state);
Task<Status> queue_set_priority(AppState& state, JobPriorityArgs args);
Task<Status> queue_resolve_conflict(AppState& state, ResolveConflictArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::NewTransfer> {
  static constexpr std::string_view name = "NewTransfer";
  static auto fields() {
    using N = zav::NewTransfer;
    return std::tuple{field("profile_id", &N::profile_id),
                      field("dest_profile_id", &N::dest_profile_id),
                      field("direction", &N::direction),
                      field("local_path", &N::local_path),
                      field("remote_path", &N::remote_path),
                      field("is_dir", &N::is_dir, defaulted),
                      field("size", &N::size),
                      field("conflict_policy", &N::conflict_policy),
                      field("verify", &N::verify),
                      field("priority", &N::priority)};
  }
};
template <>
struct zav::json::Record<zav::desktop::QueueAddArgs> {
  static constexpr std::string_view name = "QueueAddArgs";
  static auto fields() { return std::tuple{field("items", &zav::desktop::QueueAddArgs::items)}; }
};
template <>
struct zav::json::Record<zav::desktop::JobIdArgs> {
  static constexpr std::string_view name = "JobIdArgs";
  static auto fields() { return std::tuple{field("id", &zav::desktop::JobIdArgs::id)}; }
};
template <>
struct zav::json::Record<zav::desktop::JobPriorityArgs> {
  static constexpr std::string_view name = "JobPriorityArgs";
  static auto fields() {
    using A = zav::desktop::JobPriorityArgs;
    return std::tuple{field("id", &A::id), field("priority", &A::priority)};
  }
};
template <>
struct zav::json::Record<zav::desktop::ResolveConflictArgs> {
  static constexpr std::string_view name = "ResolveConflictArgs";
  static auto fields() {
    using A = zav::desktop::ResolveConflictArgs;
    return std::tuple{field("id", &A::id), field("policy", &A::policy),
                      field("applyToAll", &A::apply_to_all)};
  }
};
