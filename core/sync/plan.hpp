// Turning a list of compared items with their actions into what a synchronisation does, before
// anything is touched: the deletions (in `rel_path` byte order, each with the side it expects to
// find, so the caller can look again first) and the copies as transfer requests for the engine
// (conflict policy "overwrite"). An item inside a folder already deleted or queued is passed over.
// Pure: the two `RemoteFs` are only asked for `join_path`.
// Errors (nothing planned): CoreError::Path for an unusable `rel_path` segment ("", ".", "..",
// "\", NUL; "/" only between segments) and CoreError::Invalid for a copy between two folders of
// this computer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/new_job.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/store/scheduled_job.hpp"
#include "core/sync/diff_item.hpp"

namespace zav {

enum class PlanSide : std::uint8_t { Left, Right };

struct PlannedDeletion {
  PlanSide side = PlanSide::Left;
  std::string path;              // full path on that side
  std::optional<Side> expected;  // the entry as the comparison saw it
  bool operator==(const PlannedDeletion&) const = default;
};

struct SyncPlan {
  std::vector<PlannedDeletion> deletions;
  std::vector<NewTransfer> copies;
};

// Every "/"-separated segment of a relative path is a usable name.
Status check_rel_path(std::string_view rel_path);

// `base` joined with each segment of `rel_path` by that side's own rule (empty segments skipped).
std::string split_path_segments(const RemoteFs& fs, std::string_view base, std::string_view rel_path);

// The request that copies `rel_path` from the source side to the target side.
Result<NewTransfer> sync_sides_from_endpoints(const Endpoint& source, const RemoteFs& source_fs,
                                              const Endpoint& target, const RemoteFs& target_fs,
                                              std::string_view rel_path, bool is_dir, std::uint64_t size);

Result<SyncPlan> plan_sync(const Endpoint& left, const RemoteFs& left_fs, const Endpoint& right,
                           const RemoteFs& right_fs, std::vector<DiffItem> items);

}  // namespace zav
