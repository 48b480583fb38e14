// Where a saved site keeps its deleted and overwritten files, checked before any command or task
// moves or removes anything there: the base is the session's normalised start folder, and a
// configured versions folder must be an absolute normalised path strictly inside that base (never
// "/" nor the base itself), so a tidy-up or purge can never reach the site's own files.
// session_versions_folder reads the session map and the store. Errors: CoreError::Path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.hpp"

#include "core/error.hpp"
#include "core/fs/versions.hpp"
#include "core/store/profile.hpp"

namespace zav::desktop {

// The versions record of `site` on `fs`, with `home` (normalised) as its base.
Result<VersionsFolder> site_versions_folder(const RemoteFs& fs, const Profile& site, std::string_view home);

struct AppState;

// The versions record of a session's site: none when the session is unknown, has no saved site,
// its site cannot be read or keeps no versions; an error only for a versions folder that the
// check above refuses (a delete must then not go ahead as if the site kept nothing).
Task<Result<std::optional<VersionsFolder>>> session_versions_folder(AppState& state, std::string session_id);

}  // namespace zav::desktop
