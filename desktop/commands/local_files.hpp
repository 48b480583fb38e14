// The commands on this computer's own disk, straight on the local backend (no session, no access
// check, no activity record): local_mkdir, local_rename (never over an existing item), local_stat,
// local_home, local_roots, take_shared_files (always empty here) and local_delete (to the trash,
// or for good). Every path must be absolute and is used as sent.
// A permanent delete refuses "/", mount points and the home folder before it removes anything.
// Threads: tasks on the runtime with their disk calls on the blocking pool; local_roots and
// take_shared_files answer on the main thread.
#pragma once

#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/fs/entry.hpp"
#include "desktop/commands/command_args.hpp"
#include "desktop/commands/command_context.hpp"
#include "desktop/commands/listings.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

struct LocalRenameArgs {
  std::string from;
  std::string to;
};
struct LocalStatArgs {
  std::vector<std::string> paths;
};
struct LocalDeleteArgs {
  std::vector<std::string> targets;
  bool permanent = false;
};

Task<Status> local_mkdir(AppState& state, LocalPathArgs args);
Task<Status> local_rename(AppState& state, LocalRenameArgs args);
Task<Result<std::vector<Entry>>> local_stat(AppState& state, LocalStatArgs args);
Task<Result<std::string>> local_home(AppState& state);
Task<Status> local_delete(AppState& state, LocalDeleteArgs args);
Result<std::vector<std::string>> local_roots(CommandContext& ctx, NoArgs);
Result<std::vector<std::string>> take_shared_files(CommandContext& ctx, NoArgs);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::LocalRenameArgs> {
  static constexpr std::string_view name = "LocalRenameArgs";
  static auto fields() {
    using A = zav::desktop::LocalRenameArgs;
    return std::tuple{field("from", &A::from), field("to", &A::to)};
  }
};
template <>
struct zav::json::Record<zav::desktop::LocalStatArgs> {
  static constexpr std::string_view name = "LocalStatArgs";
  static auto fields() { return std::tuple{field("paths", &zav::desktop::LocalStatArgs::paths)}; }
};
template <>
struct zav::json::Record<zav::desktop::LocalDeleteArgs> {
  static constexpr std::string_view name = "LocalDeleteArgs";
  static auto fields() {
    using A = zav::desktop::LocalDeleteArgs;
    return std::tuple{field("targets", &A::targets), field("permanent", &A::permanent)};
  }
};
