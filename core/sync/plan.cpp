/*
 * Works in two passes: plan_sync first checks each path, then sorts the items and walks them once,
 * so a bad path fails before anything is planned. During the walk the set `handled` collects paths
 * whose whole subtree is settled, and inside_handled consults it for later items. Copies go
 * through sync_sides_from_endpoints, which picks the transfer direction from which endpoints have
 * a profile. Full paths come from split_path_segments, called with the file system of the side the
 * path belongs to.
 */
#include "core/sync/plan.hpp"

#include <algorithm>
#include <set>

#include "core/text/debug_quote.hpp"

namespace zav {
namespace {

// Looks up each proper ancestor: for "a/b/c" it asks for "a", then "a/b", but not "a/b/c" itself.
// The transparent comparator lets the set be searched with a string_view, without building a
// string per prefix.
bool inside_handled(const std::set<std::string, std::less<>>& handled, std::string_view rel_path) {
  for (std::size_t at = rel_path.find('/'); at != std::string_view::npos; at = rel_path.find('/', at + 1)) {
    if (handled.contains(rel_path.substr(0, at))) return true;
  }
  return false;
}

}  // namespace

Status check_rel_path(std::string_view rel_path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = rel_path.find('/', start);
    const std::string_view segment =
        rel_path.substr(start, end == std::string_view::npos ? end : end - start);
    // The empty test catches a leading, trailing or doubled "/" as well as an empty path: "a/"
    // yields "a" and then "". The explicit length 2 is needed because the NUL would otherwise end
    // the literal after the backslash.
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
      return fail(CoreError::path("unusable item path " + text::debug_quoted(rel_path)));
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

std::string split_path_segments(const RemoteFs& fs, std::string_view base, std::string_view rel_path) {
  std::string path(base);
  std::size_t start = 0;
  // For "a/b" (size 3) start goes 0, 2, 4 and the loop ends. An empty rel_path makes one pass with
  // an empty segment and returns base unchanged.
  while (start <= rel_path.size()) {
    std::size_t end = rel_path.find('/', start);
    if (end == std::string_view::npos) end = rel_path.size();
    const std::string_view segment = rel_path.substr(start, end - start);
    if (!segment.empty()) path = fs.join_path(path, segment);
    start = end + 1;
  }
  return path;
}

Result<NewTransfer> sync_sides_from_endpoints(const Endpoint& source, const RemoteFs& source_fs,
                                              const Endpoint& target, const RemoteFs& target_fs,
                                              std::string_view rel_path, bool is_dir, std::uint64_t size) {
  const std::string from = split_path_segments(source_fs, source.path, rel_path);
  const std::string to = split_path_segments(target_fs, target.path, rel_path);
  NewTransfer t;
  // Past this test at least one side has a profile, so each branch below may dereference the ids
  // it uses.
  if (!source.profile_id && !target.profile_id)
    return fail(CoreError::invalid("sync between two folders on this computer is not supported"));
  if (!source.profile_id) {
    t.direction = Direction::Upload;
    t.profile_id = *target.profile_id;
    t.local_path = from;
    t.remote_path = to;
  } else if (!target.profile_id) {
    t.direction = Direction::Download;
    t.profile_id = *source.profile_id;
    t.local_path = to;
    t.remote_path = from;
  } else {
    // With a profile on both sides, local_path carries the path on the target side, which belongs
    // to dest_profile_id.
    t.direction = Direction::Copy;
    t.profile_id = *source.profile_id;
    t.dest_profile_id = *target.profile_id;
    t.local_path = to;
    t.remote_path = from;
  }
  t.is_dir = is_dir;
  if (!is_dir) t.size = size;
  t.conflict_policy = ConflictPolicy::Overwrite;
  return t;
}

Result<SyncPlan> plan_sync(const Endpoint& left, const RemoteFs& left_fs, const Endpoint& right,
                           const RemoteFs& right_fs, std::vector<DiffItem> items) {
  // Skipped items are checked too, so one unusable path among them fails the whole plan.
  for (const auto& item : items)
    ZAV_TRY_VOID(check_rel_path(item.rel_path));
  // A folder's path is a prefix of its children's and so sorts before them, which is what lets
  // `handled` know the folder in time. They need not be adjacent: "a", "a-b", "a/c" is sorted
  // order, since "-" is below "/", hence a set rather than a comparison with the previous item.
  std::stable_sort(items.begin(), items.end(),
                   [](const DiffItem& a, const DiffItem& b) { return a.rel_path < b.rel_path; });

  SyncPlan plan;
  std::set<std::string, std::less<>> handled;
  for (const auto& item : items) {
    // A skipped folder is not put in `handled`, so items below it are still judged by their own
    // actions.
    if (item.action == SyncAction::Skip) continue;
    if (inside_handled(handled, item.rel_path)) continue;
    switch (item.action) {
      case SyncAction::Skip:
        break;
      case SyncAction::DeleteLeft:
        plan.deletions.push_back(
            {PlanSide::Left, split_path_segments(left_fs, left.path, item.rel_path), item.left});
        handled.insert(item.rel_path);
        break;
      case SyncAction::DeleteRight:
        plan.deletions.push_back(
            {PlanSide::Right, split_path_segments(right_fs, right.path, item.rel_path), item.right});
        handled.insert(item.rel_path);
        break;
      case SyncAction::CopyRight:
      case SyncAction::CopyLeft: {
        const bool to_right = item.action == SyncAction::CopyRight;
        const auto& source = to_right ? item.left : item.right;
        const auto& target = to_right ? item.right : item.left;
        // Without an entry on the source side there is nothing to copy, and the path stays out of
        // `handled`.
        if (!source) break;
        const Endpoint& from = to_right ? left : right;
        const Endpoint& to = to_right ? right : left;
        const RemoteFs& from_fs = to_right ? left_fs : right_fs;
        const RemoteFs& to_fs = to_right ? right_fs : left_fs;
        // A file where a folder is to go makes room for it first.
        if (source->is_dir && target && !target->is_dir)
          plan.deletions.push_back({to_right ? PlanSide::Right : PlanSide::Left,
                                    split_path_segments(to_fs, to.path, item.rel_path), target});
        // A failure here returns the error and discards the deletions and copies gathered so far.
        ZAV_TRY(NewTransfer request, sync_sides_from_endpoints(from, from_fs, to, to_fs, item.rel_path,
                                                               source->is_dir, source->size));
        plan.copies.push_back(std::move(request));
        // One folder request stands for everything below it; separate requests for its children
        // would copy them twice.
        if (source->is_dir) handled.insert(item.rel_path);
        break;
      }
    }
  }
  return plan;
}

}  // namespace zav
