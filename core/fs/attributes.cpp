/*
 * Changes the mode and owner of a selected item and, depending on the scope, of what lies below
 * it. Items wait on an explicit stack: each one popped is changed first, and a folder may then be
 * listed and its children pushed one level deeper. Whether an item is changed and whether it is
 * walked are separate answers, so FilesOnly still descends through folders it leaves alone.
 */
#include "core/fs/attributes.hpp"

#include "core/fs/tree_limits.hpp"

#include <vector>

#include <fmt/format.h>

namespace zav {

namespace {

struct WorkItem {
  Entry entry;
  bool selected = false;
  std::size_t depth = 0;
};

// Whether an item found below the selection is changed, and whether its folder is walked.
struct Decision {
  bool process = false;
  bool walk = false;
};

// Kinds other than File and Dir get neither answer, even under All.
Decision decide(ApplyScope scope, EntryKind kind) {
  bool dir = kind == EntryKind::Dir;
  switch (scope) {
    case ApplyScope::Selected:
      return {};
    case ApplyScope::All:
      return {dir || kind == EntryKind::File, dir};
    case ApplyScope::FilesOnly:
      return {kind == EntryKind::File, dir};
    case ApplyScope::FoldersOnly:
      return {dir, dir};
  }
  return {};
}

}  // namespace

Task<Result<std::uint64_t>> apply_attributes(RemoteFs& fs, std::string path, ApplyScope scope,
                                             AttributeChange change) {
  ZAV_CO_TRY(auto found, co_await fs.stat(path));
  if (!found) co_return fail(CoreError::not_found(path));
  if (found->kind == EntryKind::Symlink)
    co_return fail(
        CoreError::invalid(fmt::format("{} is a symbolic link; change the item it points to instead", path)));

  std::vector<WorkItem> stack;
  stack.push_back({std::move(*found), true, 0});
  std::uint64_t count = 0;
  while (!stack.empty()) {
    // Moved out before the pop, so later pushes may reallocate the stack without touching this
    // item.
    WorkItem item = std::move(stack.back());
    stack.pop_back();
    bool dir = item.entry.is_dir();
    // The selected item is changed under every scope. For folder A holding files f and g and
    // folder B, FilesOnly counts 3 (A, f, g) and FoldersOnly 2 (A, B).
    Decision d =
        item.selected ? Decision{true, dir && scope != ApplyScope::Selected} : decide(scope, item.entry.kind);
    if (d.process) {
      // Tests whether a mode is set, not its value, so mode 0 is still applied.
      if (auto mode = dir ? change.dirMode : change.fileMode)
        ZAV_CO_TRY_VOID(co_await fs.chmod(item.entry.path, *mode));
      if (change.uid || change.gid)
        ZAV_CO_TRY_VOID(co_await fs.chown(item.entry.path, change.uid, change.gid));
      ++count;
    }
    if (!d.walk) continue;
    if (item.depth >= kTreeDepthLimit)
      co_return fail(CoreError::path(fmt::format("{} is nested too deeply to change", item.entry.path)));
    ZAV_CO_TRY(auto children, co_await fs.list(item.entry.path));
    // Links are never followed or changed; every other child is checked before any is changed.
    for (const Entry& child : children)
      if (child.kind != EntryKind::Symlink) ZAV_CO_TRY_VOID(check_walk_child(item.entry.path, child));
    for (Entry& child : children)
      if (child.kind != EntryKind::Symlink) stack.push_back({std::move(child), false, item.depth + 1});
  }
  co_return count;
}

}  // namespace zav
