// The versions folder ("ZAV Safe Net"): where a site keeps deleted and overwritten files, how a
// file is moved there under a kept name "{name}~{unix seconds}~{reason}", and how such a name is
// read back. Restoring a kept copy is restore.hpp.
//
// Threads: `save_version` is a coroutine on the caller's task; several may run on one backend at
// once. Choosing a free kept name and the rename into it happen under one lock per target folder
// (in this process), so two copies kept in the same second never overwrite each other.
// Errors: the two refusals are CoreError::Path; the backend's errors pass through unchanged and
// leave the original in place (folders created so far stay).
#pragma once

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zav {

inline constexpr std::string_view kVersionsFolderName = ".zav-versions";
inline constexpr std::string_view kReasonDeleted = "deleted";
inline constexpr std::string_view kReasonOverwritten = "overwritten";

struct VersionsFolder {
  std::string base;    // the site's start folder without trailing "/" ("" for the root)
  std::string folder;  // full path of the versions folder
  std::uint32_t keep_days = 0;
  bool operator==(const VersionsFolder&) const = default;
};

struct VersionName {
  std::string original;
  std::int64_t time = 0;
  std::string reason;
  bool operator==(const VersionName&) const = default;
};

// `configured` (trailing "/" dropped) when something remains, else base (or "/") joined with
// ".zav-versions" by the backend's own join rule. Never fails.
VersionsFolder versions_dir(const RemoteFs& fs, std::string_view base,
                            std::optional<std::string_view> configured, std::uint32_t keep_days);

// The folder itself or anything below it ("folder/…"); a sibling "folder-old" is not inside.
bool in_versions_folder(const VersionsFolder& location, std::string_view path);

// "a~b~1700000000~deleted" → ("a~b", 1700000000, "deleted"); none for anything that is no kept name.
std::optional<VersionName> parse_version_name(std::string_view name);

// "{name}~{time}~{reason}".
std::string version_name(std::string_view original, std::int64_t time, std::string_view reason);

// Moves the file or folder at `path` into the versions folder, at the same place relative to the
// base, under the first free kept name from now on (t, t+1, … at most kVersionNameTries), and
// answers the kept path.
Task<Result<std::string>> save_version(RemoteFs& fs, const VersionsFolder& location, std::string path,
                                       std::string reason);

inline constexpr int kVersionNameTries = 1000;

}  // namespace zav
