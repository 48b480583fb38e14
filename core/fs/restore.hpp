// Putting a kept copy from the versions folder back where it came from.
//
// Threads: one coroutine on the caller's task, one backend call at a time, no lock. Two restores
// into one folder may race between choosing a name and the rename; the loser gets the backend's
// error. Errors: "not a saved version" (CoreError::Path) for anything that is no kept copy inside
// the versions folder, whose former name is no single entry name, or whose path has ".." parts;
// every backend error passes through unchanged.
#pragma once

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/fs/versions.hpp"

#include <string>

namespace zav {

// Answers the path at which the copy now stands. An existing plain file there is first kept itself
// ("overwritten"); a folder, link or other entry there makes the copy go to "name (restored).ext",
// "name (restored 2).ext", … (at most kRestoreNameTries).
Task<Result<std::string>> restore_version(RemoteFs& fs, const VersionsFolder& location,
                                          std::string kept_path);

inline constexpr int kRestoreNameTries = 10000;

}  // namespace zav
