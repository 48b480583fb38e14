// Carrying out a list of compared items between two folders: deletions at once, one after the
// other in `rel_path` order, and every copy handed to the transfer engine in one batch (conflict
// policy "overwrite"), where it runs, retries and shows like any other transfer.
//
// Before anything changes: every item's path is checked, copies between two folders of this
// computer are refused, and the organisation's access levels are checked for every copy and
// every deletion on a site. Each deletion first looks at the entry again and leaves it in place,
// with an error line, when it is gone or no longer what the comparison saw (newer data is never
// deleted). On a site that keeps versions a deleted entry is kept in its versions folder; on this
// computer it goes to the trash.
// Threads: one task; trash moves on the blocking pool. Both sides are closed on every way out.
#pragma once

#include <vector>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/store/scheduled_job.hpp"
#include "core/sync/diff_item.hpp"

namespace zav::desktop {

struct AppState;

// `skip_unfinished` (unattended runs): a copy whose transfer from an earlier run has not finished
// (same direction, sites and paths, in any state but completed, failed or cancelled) is not
// queued again; `already_queued` counts them.
Task<Result<SyncPlanResult>> run_sync_plan(AppState& state, Endpoint left, Endpoint right,
                                           std::vector<DiffItem> items, bool skip_unfinished = false);

}  // namespace zav::desktop
