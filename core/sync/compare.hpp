// The walk that compares two folder trees, each reached through its own connected `RemoteFs`:
// one `DiffItem` per name found on either side, with its status, every action "skip", sorted by
// `rel_path` in byte order (a folder right before its contents). Folders present on one side only
// are single items and never listed; files are hashed only in "checksum" mode and only when their
// sizes are equal (both at once, streamed into SHA-256, nothing written to disk).
//
// Roots: a missing or non-folder left root fails with NotFound "folder {left}"; a missing right
// root counts as empty unless the caller needs it (`RightRoot::Required`, the source of a mirror
// from the right), then it fails the same way. Any failed listing or hash fails the whole walk: no
// partial answer, so nothing is ever decided from half a tree.
// Threads: the caller's task and its own sub-tasks; the walk owns its state and never opens or
// closes the connections.
// Cancellation: the token is looked at before each folder pair (CoreError::Cancelled).
// Concurrency: a few folder pairs are listed at once (both sides of a pair side by side); the
// answer is the same whatever the timing.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/cancel.hpp"
#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/store/scheduled_job.hpp"
#include "core/sync/diff_item.hpp"
#include "core/sync/exclude.hpp"

namespace zav {

enum class RightRoot : std::uint8_t { MayBeMissing, Required };

// The status of one name from its two sides (none = missing there). `same_contents` is whether two
// files of equal size hash alike; only "checksum" mode looks at it.
DiffStatus file_pair_status(const std::optional<Side>& left, const std::optional<Side>& right,
                            const CompareOptions& options, std::optional<bool> same_contents);

// The entries of one folder that take part in a comparison, by name (byte order): files and
// folders only, hidden ones only with include_hidden, none matching an exclude, none with an
// unusable name. A name listed twice keeps its later entry.
Task<Result<std::map<std::string, Entry>>> compare_listing_insert(RemoteFs& fs, std::string folder,
                                                                  const ExcludeList& excludes,
                                                                  bool include_hidden);

Task<Result<std::vector<DiffItem>>> compare_trees(RemoteFsPtr left, std::string left_root, RemoteFsPtr right,
                                                  std::string right_root, CompareOptions options,
                                                  CancellationToken cancel,
                                                  RightRoot right_root_rule = RightRoot::MayBeMissing);

}  // namespace zav
