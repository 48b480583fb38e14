// The kept versions of an open session's site (ZAV Safe Net seen from a folder tab):
// remote_has_versions (does the site keep any), remote_versions (the kept copies that belong to one
// folder, newest first), remote_restore (put one back by the restore rules of core/fs/restore.hpp;
// "upload" access) and remote_purge_version (remove one for good; "full" access). The kept-copy
// paths from the page are refused when they hold a ".." part and are normalised before use; a
// purge reaches only items strictly inside the versions folder, never the folder itself.
// VersionEntry is also the answer of the Safe Net commands by site (desktop/commands/safe_net.hpp).
// Threads: tasks on the runtime; the session map is locked only to look the session up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/task.hpp"
#include "core/fs/versions.hpp"
#include "desktop/commands/listings.hpp"
#include "desktop/commands/sessions.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

// One kept copy as the page sees it.
struct VersionEntry {
  std::string path;      // the kept copy itself
  std::string original;  // where the item stood
  std::string name;      // its former name
  std::string action;    // "deleted" or "overwritten"
  std::int64_t at = 0;   // when it was kept, Unix seconds
  bool is_dir = false;
  std::uint64_t size = 0;
  bool operator==(const VersionEntry&) const = default;
};

struct RemoteVersionsArgs {
  std::string session_id;
  std::string dir;
};

// A kept-copy path from the page, normalised; CoreError::Path `refusal` when it has a ".." part.
Result<std::string> kept_copy_path(std::string_view path, std::string_view refusal);

// The activity detail of a restore: "from the safety net (kept 2023-11-14 22:13)" when the copy's
// name carries a time, else "from the safety net".
std::string restore_details(std::string_view kept_path);

Task<Result<bool>> remote_has_versions(AppState& state, SessionIdArgs args);
Task<Result<std::vector<VersionEntry>>> remote_versions(AppState& state, RemoteVersionsArgs args);
Task<Result<std::string>> remote_restore(AppState& state, RemotePathArgs args);
Task<Status> remote_purge_version(AppState& state, RemotePathArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::VersionEntry> {
  static constexpr std::string_view name = "VersionEntry";
  static auto fields() {
    using V = zav::desktop::VersionEntry;
    return std::tuple{field("path", &V::path), field("original", &V::original),
                      field("name", &V::name), field("action", &V::action),
                      field("at", &V::at),     field("is_dir", &V::is_dir),
                      field("size", &V::size)};
  }
};
template <>
struct zav::json::Record<zav::desktop::RemoteVersionsArgs> {
  static constexpr std::string_view name = "RemoteVersionsArgs";
  static auto fields() {
    using A = zav::desktop::RemoteVersionsArgs;
    return std::tuple{field("sessionId", &A::session_id), field("dir", &A::dir)};
  }
};
