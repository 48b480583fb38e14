// The compare and sync commands of the compare and sync dialog: compare_folders (both sides
// opened for the one call, compared, closed, every item given its proposed action) and
// sync_folders (the chosen actions carried out: deletions at once, copies queued). Both take the
// sides as Endpoint records and refuse an empty or relative folder.
// Threads: tasks on the runtime; each call has connections of its own.
#pragma once

#include <vector>

#include "core/async/task.hpp"
#include "core/json/store_records.hpp"
#include "core/sync/diff_item.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

struct CompareFoldersArgs {
  Endpoint left;
  Endpoint right;
  CompareOptions options;
  SyncDirection mode = SyncDirection::LeftToRight;
  bool delete_extra = false;
};

struct SyncFoldersArgs {
  Endpoint left;
  Endpoint right;
  std::vector<DiffItem> items;
};

Task<Result<std::vector<DiffItem>>> compare_folders(AppState& state, CompareFoldersArgs args);
Task<Result<SyncPlanResult>> sync_folders(AppState& state, SyncFoldersArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::CompareFoldersArgs> {
  static constexpr std::string_view name = "CompareFoldersArgs";
  static auto fields() {
    using A = zav::desktop::CompareFoldersArgs;
    return std::tuple{field("left", &A::left), field("right", &A::right), field("options", &A::options),
                      field("mode", &A::mode), field("deleteExtra", &A::delete_extra)};
  }
};

template <>
struct zav::json::Record<zav::desktop::SyncFoldersArgs> {
  static constexpr std::string_view name = "SyncFoldersArgs";
  static auto fields() {
    using A = zav::desktop::SyncFoldersArgs;
    return std::tuple{field("left", &A::left), field("right", &A::right), field("items", &A::items)};
  }
};
