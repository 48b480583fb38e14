/*
 * Turns compared items into deletions and queued transfers. run_sync_plan opens both sides and
 * closes them whatever carry_out answers; carry_out plans, checks access for the whole plan, drops
 * copies already under way if asked, deletes entry by entry, and queues the remaining copies last.
 * A failed deletion becomes an error line in the result and the loop goes on, while a failure in
 * planning, access or queueing ends the run with that error.
 */
#include "desktop/sync/run_plan.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/async/blocking.hpp"
#include "core/engine/engine.hpp"
#include "core/fs/versions.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/store/store.hpp"
#include "core/sync/plan.hpp"
#include "core/text/unicode.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/site_versions.hpp"
#include "desktop/org/site_access.hpp"
#include "desktop/sync/sides.hpp"
#include "platform/trash.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::sync";

// One side's folder together with its open connection. Both are borrowed, so they must outlive
// each await that uses the pair.
struct SideRef {
  const Endpoint& endpoint;
  RemoteFs& fs;
};

// Whether the entry now at the path is still the one the comparison saw: the same kind and, for
// a file, the same size and time. A folder is only checked for its kind: backends report a
// folder's time differently in a listing and a look at the folder itself.
Status still_as_compared(const std::optional<Entry>& now, const std::optional<Side>& expected) {
  if (!now) return fail(CoreError::not_found("it is no longer there"));
  if (!expected) return fail(CoreError::invalid("it was not part of the comparison; left in place"));
  // Example: a file compared at 100 bytes and now 120 counts as changed, as does one of equal size
  // with another time. A folder with a new time passes, but a folder where a file was seen does
  // not.
  const bool changed =
      now->is_dir() != expected->is_dir ||
      (!expected->is_dir && (now->size != expected->size || now->modified != expected->modified));
  if (changed) return fail(CoreError::invalid("it changed since the comparison; left in place"));
  return {};
}

// The versions folder of the site on `side`, none when it keeps no versions.
Result<std::optional<VersionsFolder>> versions_of(AppState& state, const SideRef& side) {
  // The id is dereferenced unchecked: delete_one calls this only after it has dealt with sides
  // that have no site.
  auto site = state.store->get_profile(*side.endpoint.profile_id);
  if (!site || site->keep_deleted_days == 0) return std::optional<VersionsFolder>{};
  // The site's own start folder, trimmed, is the base: " /srv/www " gives "/srv/www". If it is
  // unset or blank, the synchronised folder takes its place. The view points into site, which
  // therefore has to stay in scope.
  std::string_view base =
      site->remote_path ? text::trim_unicode_space(*site->remote_path) : std::string_view{};
  if (base.empty()) base = side.endpoint.path;
  ZAV_TRY(std::string home, normalize_remote_path(base));
  ZAV_TRY(VersionsFolder folder, site_versions_folder(side.fs, *site, home));
  return std::optional<VersionsFolder>{std::move(folder)};
}

Task<Status> delete_one(AppState& state, const SideRef& side, const PlannedDeletion& deletion) {
  // The fresh look comes directly before the deletion, so that the decision rests on the entry as
  // it is now and not on the older comparison.
  ZAV_CO_TRY(std::optional<Entry> now, co_await side.fs.stat(deletion.path));
  ZAV_CO_TRY_VOID(still_as_compared(now, deletion.expected));
  if (!side.endpoint.profile_id) {
    // The list lives in the coroutine's frame, so the reference the lambda holds is valid until
    // the blocking work ends.
    std::vector<std::string> paths{deletion.path};
    auto trash = [&paths] { return platform::move_to_trash(paths); };
    co_return co_await run_blocking(trash);
  }
  ZAV_CO_TRY(auto versions, versions_of(state, side));
  // save_version takes the place of the removal: this branch returns without reaching remove_all,
  // and if saving fails the error is returned and remove_all is not tried.
  if (versions) {
    ZAV_CO_TRY(std::string kept,
               co_await save_version(side.fs, *versions, deletion.path, std::string(kReasonDeleted)));
    (void)kept;
    co_return Status{};
  }
  co_return co_await side.fs.remove_all(deletion.path);
}

// Runs over the whole plan before anything is deleted or queued, so one refusal stops the run with
// nothing changed. Deletions on a site need full access; those on this computer have no site to
// check.
Status check_access(AppState& state, const SyncPlan& plan, const Endpoint& left, const Endpoint& right) {
  for (const auto& copy : plan.copies)
    ZAV_TRY_VOID(check_job_access(state.org.get(), copy));
  for (const auto& d : plan.deletions) {
    const Endpoint& side = d.side == PlanSide::Left ? left : right;
    if (side.profile_id)
      ZAV_TRY_VOID(check_site_access(state.org.get(), *side.profile_id, AccessLevel::Full));
  }
  return {};
}

// All five fields must agree. Two absent site ids count as equal, so the test also works for jobs
// with only one site.
bool same_paths(const TransferJob& job, const NewTransfer& copy) {
  return job.direction == copy.direction && job.profile_id == copy.profile_id &&
         job.dest_profile_id == copy.dest_profile_id && job.remote_path == copy.remote_path &&
         job.local_path == copy.local_path;
}

// Drops the copies an unfinished transfer already covers; answers how many.
Result<std::uint64_t> drop_unfinished(Store& store, std::vector<NewTransfer>& copies) {
  static constexpr JobState kUnfinished[] = {JobState::Queued,  JobState::Preparing, JobState::Active,
                                             JobState::Paused,  JobState::RetryWait, JobState::Verifying,
                                             JobState::Conflict};
  ZAV_TRY(std::vector<TransferJob> jobs, store.jobs_in_states(kUnfinished));
  // Example: of 5 copies 2 match an unfinished job, so 3 stay in the list and the answer is 2.
  const auto before = copies.size();
  std::erase_if(copies, [&](const NewTransfer& copy) {
    return std::any_of(jobs.begin(), jobs.end(),
                       [&](const TransferJob& job) { return same_paths(job, copy); });
  });
  return before - copies.size();
}

Task<Result<SyncPlanResult>> carry_out(AppState& state, const Endpoint& left, RemoteFs& left_fs,
                                       const Endpoint& right, RemoteFs& right_fs, std::vector<DiffItem> items,
                                       bool skip_unfinished) {
  ZAV_CO_TRY(SyncPlan plan, plan_sync(left, left_fs, right, right_fs, std::move(items)));
  ZAV_CO_TRY_VOID(check_access(state, plan, left, right));

  SyncPlanResult result;
  // Done ahead of the deletions, so that a store that cannot list its jobs ends the run before
  // anything has been deleted.
  if (skip_unfinished) {
    ZAV_CO_TRY(result.already_queued, drop_unfinished(*state.store, plan.copies));
  }
  for (const auto& d : plan.deletions) {
    const bool on_left = d.side == PlanSide::Left;
    const SideRef side{on_left ? left : right, on_left ? left_fs : right_fs};
    Status done = co_await delete_one(state, side, d);
    if (!done) {
      result.errors.push_back(fmt::format("{}: {}", d.path, error_display(done.error())));
      continue;
    }
    ++result.deleted;
    ZAV_LOG_INFO(kLogTarget, "sync: deleted {}", d.path);
    // Only deletions on a site are reported as site activity; this computer's own have no site id
    // to report under.
    if (side.endpoint.profile_id)
      report_site_activity(state.org.get(), side.endpoint.profile_id, "delete", d.path, "folder sync");
  }
  if (!plan.copies.empty()) {
    ZAV_CO_TRY(auto jobs, state.engine->enqueue(plan.copies));
    (void)jobs;
  }
  // Counted after the drop, so 5 planned copies with 2 still under way give queued 3 and
  // already_queued 2.
  result.queued = plan.copies.size();
  co_return result;
}

}  // namespace

// The endpoints are taken by value because carry_out borrows them across its awaits; this frame
// keeps them alive until it is done.
Task<Result<SyncPlanResult>> run_sync_plan(AppState& state, Endpoint left, Endpoint right,
                                           std::vector<DiffItem> items, bool skip_unfinished) {
  ZAV_CO_TRY(OpenSides sides, co_await open_sides(state, left, right));
  auto result =
      co_await carry_out(state, left, *sides.left, right, *sides.right, std::move(items), skip_unfinished);
  co_await close_side(sides.left, sides.right);
  co_return result;
}

}  // namespace zav::desktop
