// Shared-folder path rules for remote access: a virtual path "/share/rest…" from another device
// becomes a local path inside one shared folder, or is refused. Called before every file operation
// of the remote-access relay.
//
// Threads: any; the functions read the disk (lstat, realpath) and block briefly, so async callers
// run them on the blocking pool. Errors: CoreError::Path / Permission / NotFound with the texts
// below; a refusal touches nothing.
// Links: a symbolic link met on the way that leads outside the share, or leads nowhere (a dangling
// link a write would follow out of the share), is refused like a ".." piece. The check works on
// paths; `open_in_share` then opens the file resolved beneath the share's folder, so a link put in
// place after the check cannot carry the read or write outside either.
#pragma once

#include "core/error.hpp"
#include "core/store/settings.hpp"
#include "core/unique_fd.hpp"

#include <span>
#include <string>
#include <string_view>

namespace zav {

struct ShareTarget {
  bool is_list = false;        // the path was "/": the list of shared folders, nothing else is set
  std::string local_path;      // the folder's configured path with the rest appended
  SharedFolder folder;         // the matched shared folder
  bool is_share_root = false;  // the path named the shared folder itself
  std::string root;            // the shared folder's canonical path
  std::string relative;        // the pieces below the folder joined by "/" ("" for the folder itself)
};

Result<ShareTarget> resolve_share_path(std::span<const SharedFolder> folders, std::string_view path);
// The guard of every changing operation: refuses "/", read-only shares and the share roots.
Result<std::string> check_share_writable(std::span<const SharedFolder> folders, std::string_view path);
// CoreError::Permission "choose a file inside a shared folder".
CoreError check_inside_share();
// Opens the resolved target with open(2) `flags` via openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS)
// from the shared folder: links may be followed only while they stay beneath it. Blocking.
Result<UniqueFd> open_in_share(const ShareTarget& target, int flags, unsigned mode = 0666);

}  // namespace zav
