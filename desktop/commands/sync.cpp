/*
 * Thin command layer: each call moves its request into one compare or sync routine and answers
 * with what that routine returns.
 */
#include "desktop/commands/sync.hpp"

#include "core/log/logger.hpp"
#include "desktop/sync/run_plan.hpp"
#include "desktop/sync/sides.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::sync";

}  // namespace

Task<Result<std::vector<DiffItem>>> compare_folders(AppState& state, CompareFoldersArgs args) {
  co_return co_await compare_endpoints(state, std::move(args.left), std::move(args.right),
                                       std::move(args.options), args.mode, args.delete_extra);
}

Task<Result<SyncPlanResult>> sync_folders(AppState& state, SyncFoldersArgs args) {
  // A failure of the run as a whole returns here, before the log line. Errors gathered in
  // result.errors still make an answered run, and the log gives just their number.
  ZAV_CO_TRY(SyncPlanResult result, co_await run_sync_plan(state, std::move(args.left), std::move(args.right),
                                                           std::move(args.items)));
  ZAV_LOG_INFO(kLogTarget, "sync: {} transfer(s) queued, {} deletion(s), {} error(s)", result.queued,
               result.deleted, result.errors.size());
  co_return result;
}

}  // namespace zav::desktop
