#include "desktop/commands/site_versions.hpp"

#include <fmt/format.h>

#include "core/paths.hpp"
#include "core/text/unicode.hpp"

namespace zav::desktop {

Result<VersionsFolder> site_versions_folder(const RemoteFs& fs, const Profile& site, std::string_view home) {
  const std::string_view base = home == "/" ? std::string_view{} : home;
  std::optional<std::string_view> configured;
  if (site.versions_path && !text::is_blank(*site.versions_path)) {
    std::string_view path = *site.versions_path;
    while (path.size() > 1 && path.ends_with('/'))
      path.remove_suffix(1);
    auto normal = normalize_remote_path(path);
    auto inside = relative_to_base(base, path);
    if (!normal || *normal != path || !inside || inside->empty())
      return fail(CoreError::path(fmt::format(
          "the versions folder {} must be an absolute path inside the site's start folder", path)));
    configured = path;
  }
  return versions_dir(fs, base, configured, site.keep_deleted_days);
}

}  // namespace zav::desktop
