// Where a saved site keeps its deleted and overwritten files, checked before any command or task
// moves or removes anything there: the base is the session's normalised start folder, and a
// configured versions folder must be an absolute normalised path strictly inside that base (never
// "/" nor the base itself), so a tidy-up or purge can never reach the site's own files.
// Pure: no I/O, no shared state. Errors: CoreError::Path.
#pragma once

#include <string_view>

#include "core/error.hpp"
#include "core/fs/versions.hpp"
#include "core/store/profile.hpp"

namespace zav::desktop {

// The versions record of `site` on `fs`, with `home` (normalised) as its base.
Result<VersionsFolder> site_versions_folder(const RemoteFs& fs, const Profile& site, std::string_view home);

}  // namespace zav::desktop
