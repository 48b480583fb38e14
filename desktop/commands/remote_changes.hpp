// The commands that change a session's folder tree: remote_mkdir (one folder), remote_rename
// (never over an existing item) and remote_delete (into the site's versions folder when it keeps
// deleted files, else for good; the root is never deleted). Each asks the organisation's access
// first, then looks the session up, then normalises its paths; each change is logged and reported
// as activity of the session's site after it succeeded. Targets are handled in order and the first
// failure ends the command; what was done before it stays done.
// Threads: tasks on the runtime; backend calls one after another on the command's own reference.
#pragma once

#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "desktop/commands/listings.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

struct RemoteRenameArgs {
  std::string session_id;
  std::string from;
  std::string to;
};
struct RemoteDeleteArgs {
  std::string session_id;
  std::vector<std::string> targets;
};

// The activity of a rename: "rename" with "{kind}, was {old name}" inside one folder, else "move"
// with "{kind}, from {old folder}" (same name) or "{kind}, from {old path}".
struct RenameActivity {
  std::string action;
  std::string details;
};
RenameActivity rename_activity(std::string_view from, std::string_view to, bool is_folder);

Task<Status> remote_mkdir(AppState& state, RemotePathArgs args);
Task<Status> remote_rename(AppState& state, RemoteRenameArgs args);
Task<Status> remote_delete(AppState& state, RemoteDeleteArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::RemoteRenameArgs> {
  static constexpr std::string_view name = "RemoteRenameArgs";
  static auto fields() {
    using A = zav::desktop::RemoteRenameArgs;
    return std::tuple{field("sessionId", &A::session_id), field("from", &A::from), field("to", &A::to)};
  }
};
template <>
struct zav::json::Record<zav::desktop::RemoteDeleteArgs> {
  static constexpr std::string_view name = "RemoteDeleteArgs";
  static auto fields() {
    using A = zav::desktop::RemoteDeleteArgs;
    return std::tuple{field("sessionId", &A::session_id), field("targets", &A::targets)};
  }
};
