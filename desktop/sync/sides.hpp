// The two sides of a comparison or synchronisation: each run opens connections of its own (never
// a tab's session) and closes them at its end, and compares through them. Shared by the compare
// and sync commands and by scheduled runs.
// Threads: tasks on the runtime. Errors: a side's path that is empty or not absolute is refused
// before anything connects (CoreError::Path); the connector's errors come back unchanged.
#pragma once

#include <vector>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/store/scheduled_job.hpp"
#include "core/sync/diff_item.hpp"

namespace zav::desktop {

struct AppState;

// Refuses an empty or relative folder of one side ("left" or "right" names it).
Status check_endpoint(const Endpoint& side, std::string_view which);

// This computer at once without a site; otherwise a new connection to the saved site.
Task<Result<RemoteFsPtr>> open_side(AppState& state, const Endpoint& side);

// Closes the left, then the right; failures are ignored.
Task<void> close_side(RemoteFsPtr left, RemoteFsPtr right);

struct OpenSides {
  RemoteFsPtr left;
  RemoteFsPtr right;
};

// Checks both paths, opens the left, then the right (closing the left when the right fails).
Task<Result<OpenSides>> open_sides(AppState& state, const Endpoint& left, const Endpoint& right);

// Opens both sides, compares them, closes them, and proposes each item's action. A mirror from
// the right needs the right folder to exist.
Task<Result<std::vector<DiffItem>>> compare_endpoints(AppState& state, Endpoint left, Endpoint right,
                                                      CompareOptions options, SyncDirection mode,
                                                      bool mirror);

}  // namespace zav::desktop
