/*
 * Runs the page's changes as coroutines in which a failed ZAV_CO_TRY step returns its error at
 * once, so every later step can count on the earlier ones. The site id from the access check is
 * carried through to the activity report, while the backend comes from the session lookup, which
 * may reconnect first. Only normalised paths reach the backend, the log and the report.
 */
#include "desktop/commands/remote_changes.hpp"

#include <fmt/format.h>

#include "core/fs/versions.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/sessions.hpp"
#include "desktop/commands/site_versions.hpp"
#include "desktop/org/site_access.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::commands";

// Only chooses wording: a failed stat or anything but a folder counts as a file.
Task<bool> is_folder(RemoteFs& fs, std::string path) {
  auto entry = co_await fs.stat(std::move(path));
  // stat answers a result around an optional entry: the first test rules out an error, the second
  // an absent item, and only then is is_dir() reached.
  co_return entry&&* entry && (*entry)->is_dir();
}

}  // namespace

RenameActivity rename_activity(std::string_view from, std::string_view to, bool folder) {
  const std::string_view kind = folder ? "folder" : "file";
  const std::string from_parent = remote_parent(from);
  // For a file, /a/x.txt to /a/y.txt gives "rename" with "file, was x.txt"; to /b/x.txt it gives
  // "move" with "file, from /a"; to /b/y.txt it gives "move" with "file, from /a/x.txt".
  if (from_parent == remote_parent(to))
    return {"rename", fmt::format("{}, was {}", kind, file_name_of(from))};
  if (file_name_of(from) == file_name_of(to)) return {"move", fmt::format("{}, from {}", kind, from_parent)};
  return {"move", fmt::format("{}, from {}", kind, from)};
}

Task<Status> remote_mkdir(AppState& state, RemotePathArgs args) {
  // An unknown session id passes this check with an empty site id, as a session without a saved
  // site does; the lookup after it then refuses the unknown one.
  ZAV_CO_TRY(auto site_id, co_await require_site_access(state, args.session_id, AccessLevel::Upload));
  ZAV_CO_TRY(RemoteFsPtr fs, co_await lookup_session(state, args.session_id));
  ZAV_CO_TRY(std::string path, normalize_remote_path(args.path));
  ZAV_CO_TRY_VOID(co_await fs->mkdir(path));
  ZAV_LOG_INFO(kLogTarget, "remote: created folder {}", path);
  report_site_activity(state.org.get(), site_id, "create_folder", path);
  co_return Status{};
}

Task<Status> remote_rename(AppState& state, RemoteRenameArgs args) {
  ZAV_CO_TRY(auto site_id, co_await require_site_access(state, args.session_id, AccessLevel::Full));
  ZAV_CO_TRY(RemoteFsPtr fs, co_await lookup_session(state, args.session_id));
  ZAV_CO_TRY(std::string from, normalize_remote_path(args.from));
  ZAV_CO_TRY(std::string to, normalize_remote_path(args.to));
  // A stat error ends the command instead of counting as a free name. Renaming an item to its own
  // path is refused too, as stat then finds the item itself.
  ZAV_CO_TRY(auto taken, co_await fs->stat(to));
  if (taken) co_return fail(CoreError::invalid(fmt::format("{} already exists", to)));
  // Asked before the rename, because afterwards the old path no longer leads to the item.
  const bool folder = co_await is_folder(*fs, from);
  ZAV_CO_TRY_VOID(co_await fs->rename(from, to));
  ZAV_LOG_INFO(kLogTarget, "remote: renamed {} -> {}", from, to);
  auto activity = rename_activity(from, to, folder);
  report_site_activity(state.org.get(), site_id, activity.action, to, activity.details);
  co_return Status{};
}

Task<Status> remote_delete(AppState& state, RemoteDeleteArgs args) {
  ZAV_CO_TRY(auto site_id, co_await require_site_access(state, args.session_id, AccessLevel::Full));
  ZAV_CO_TRY(RemoteFsPtr fs, co_await lookup_session(state, args.session_id));
  // An error here ends the command before any target is touched, so it never falls through to a
  // permanent delete.
  ZAV_CO_TRY(auto versions, co_await session_versions_folder(state, args.session_id));
  for (const auto& target : args.targets) {
    ZAV_CO_TRY(std::string path, normalize_remote_path(target));
    // Compared after normalising, so other spellings that come out as "/" are refused as well.
    if (path == "/") co_return fail(CoreError::path("refusing to delete the root folder"));
    const bool folder = co_await is_folder(*fs, path);
    std::string details;
    // Items already in the versions folder are removed for good; otherwise deleting a kept copy
    // would only keep it again. A failed save ends the command and does not turn to remove_all.
    if (versions && !in_versions_folder(*versions, path)) {
      ZAV_CO_TRY(std::string kept, co_await save_version(*fs, *versions, path, std::string(kReasonDeleted)));
      ZAV_LOG_INFO(kLogTarget, "remote: deleted {} (kept as {})", path, kept);
      details = "kept in ZAV Safe Net";
    } else {
      ZAV_CO_TRY_VOID(co_await fs->remove_all(path));
      ZAV_LOG_INFO(kLogTarget, "remote: permanently deleted {}", path);
      details = "permanently";
    }
    report_site_activity(state.org.get(), site_id, folder ? "delete_folder" : "delete", path, details);
  }
  co_return Status{};
}

}  // namespace zav::desktop
