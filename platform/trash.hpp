// This computer's recycle bin (the desktop's trash, through GIO) and its top-level places (the
// "drive roots" of the file panes: "/" and the mount points of removable media).
// Threads: any thread; both calls block (disk and D-Bus) and belong on the blocking pool.
// Errors: move_to_trash fails with CoreError::Storage "could not move to trash: {}" (GIO's text);
// items moved before a failure stay in the trash.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace zav::platform {

// Resolves every path first (its folder made canonical, a link itself trashed, never its target),
// then moves them to the trash in order.
Status move_to_trash(std::span<const std::string> paths);

// "/" first, then the readable mount points below /media, /run/media and /mnt, in mount order.
std::vector<std::string> local_roots();

}  // namespace zav::platform
