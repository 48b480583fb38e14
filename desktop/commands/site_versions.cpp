/*
 * Works out the versions folder of a site and refuses a configured one that does not lie inside
 * the start folder. The session variant finds the site through the session's entry and runs the
 * same check.
 */
#include "desktop/commands/site_versions.hpp"

#include <fmt/format.h>

#include "core/paths.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/sessions.hpp"

namespace zav::desktop {

Result<VersionsFolder> site_versions_folder(const RemoteFs& fs, const Profile& site, std::string_view home) {
  const std::string_view base = home == "/" ? std::string_view{} : home;
  std::optional<std::string_view> configured;
  if (site.versions_path && !text::is_blank(*site.versions_path)) {
    std::string_view path = *site.versions_path;
    // Trailing slashes go before the comparison below: "/srv/old//" is checked as "/srv/old",
    // while a lone "/" keeps its slash.
    while (path.size() > 1 && path.ends_with('/'))
      path.remove_suffix(1);
    auto normal = normalize_remote_path(path);
    // A path that normalising would alter is refused, not rewritten.
    auto inside = relative_to_base(base, path);
    if (!normal || *normal != path || !inside || inside->empty())
      return fail(CoreError::path(fmt::format(
          "the versions folder {} must be an absolute path inside the site's start folder", path)));
    configured = path;
  }
  return versions_dir(fs, base, configured, site.keep_deleted_days);
}

Task<Result<std::optional<VersionsFolder>>> session_versions_folder(AppState& state, std::string session_id) {
  auto info = co_await session_info(state, session_id);
  if (!info || !info->profile_id) co_return std::optional<VersionsFolder>{};
  auto site = state.store->get_profile(*info->profile_id);
  // Decided before the folder check, so a site that keeps nothing never fails over its configured
  // folder.
  if (!site || site->keep_deleted_days == 0) co_return std::optional<VersionsFolder>{};
  ZAV_CO_TRY(auto location, site_versions_folder(*info->fs, *site, info->home));
  co_return std::optional<VersionsFolder>{std::move(location)};
}

}  // namespace zav::desktop
