// ZAV Safe Net by saved site, for the page's Safe Net view (no open tab needed): safe_net_sites
// (the sites that keep copies, by name), safe_net_list (every kept copy of one site, newest first),
// safe_net_restore and safe_net_purge. Each site command asks the organisation's access first
// (read, upload, full), then reuses a live session of the site or opens a connection of its own
// that lives only for the command and never enters the session map. The base is the normalised
// start folder, as for a session; kept-copy paths with a ".." part are refused and the rest are
// normalised; a purge reaches only items strictly inside the versions folder.
// Threads: tasks on the runtime; the session map is locked only to look for a live session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/fs/versions.hpp"
#include "desktop/commands/state_params.hpp"
#include "desktop/commands/versions.hpp"

namespace zav::desktop {

struct SafeNetSite {
  std::string id;
  std::string name;
  std::uint32_t keep_days = 0;
  bool operator==(const SafeNetSite&) const = default;
};

struct SafeNetSiteArgs {
  std::string profile_id;
};
struct SafeNetPathArgs {
  std::string profile_id;
  std::string path;
};

// A connected backend of the site and its versions record.
struct SafeNetTarget {
  RemoteFsPtr fs;
  VersionsFolder location;
};
Task<Result<SafeNetTarget>> open_safe_net_site(AppState& state, std::string site_id);

// The walk stops after the folder in which more than this many copies had been collected.
inline constexpr std::size_t kSafeNetListSoftLimit = 5000;

Task<Result<std::vector<SafeNetSite>>> safe_net_sites(AppState& state);
Task<Result<std::vector<VersionEntry>>> safe_net_list(AppState& state, SafeNetSiteArgs args);
Task<Result<std::string>> safe_net_restore(AppState& state, SafeNetPathArgs args);
Task<Status> safe_net_purge(AppState& state, SafeNetPathArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::SafeNetSite> {
  static constexpr std::string_view name = "SafeNetSite";
  static auto fields() {
    using S = zav::desktop::SafeNetSite;
    return std::tuple{field("id", &S::id), field("name", &S::name), field("keep_days", &S::keep_days)};
  }
};
template <>
struct zav::json::Record<zav::desktop::SafeNetSiteArgs> {
  static constexpr std::string_view name = "SafeNetSiteArgs";
  static auto fields() { return std::tuple{field("profileId", &zav::desktop::SafeNetSiteArgs::profile_id)}; }
};
template <>
struct zav::json::Record<zav::desktop::SafeNetPathArgs> {
  static constexpr std::string_view name = "SafeNetPathArgs";
  static auto fields() {
    using A = zav::desktop::SafeNetPathArgs;
    return std::tuple{field("profileId", &A::profile_id), field("path", &A::path)};
  }
};
