// Putting a verified staged update in place of the program file, beside it in its own folder:
//   the new file  "<program>.exe.new" (the program's extension replaced by "exe.new"),
//   the old file  "<program>.exe.old".
// The staged bytes are copied out of the staged file's handle into a new file (checked against the
// verified digest on the way), given the program's mode and fsynced; the program is renamed to the
// old file, the new file to the program, and the folder is fsynced. A failed step undoes the ones
// before it, so the program's path always holds a working program; the old file stays until the
// next start removes it.
// Errors (CoreError::Storage): "updates need write access to {folder}" (a folder the user cannot
// write), "could not save the update next to the app: {}", "could not move the old version aside:
// {}", "could not put the new version in place: {}", "the staged update changed after it was
// checked". Blocking (blocking pool or the end of the event loop).
#pragma once

#include <filesystem>

#include "core/error.hpp"
#include "platform/update_staging.hpp"

namespace zav::platform {

struct UpdateSwapPaths {
  std::filesystem::path new_file, old_file, program;
};

UpdateSwapPaths update_swap_paths(const std::filesystem::path& program);

// Whether the program's folder can take the new file (checked before anything is downloaded).
Status check_update_folder(const std::filesystem::path& program);

Status install_update_file(const StagedUpdate& update, const UpdateSwapPaths& paths);

}  // namespace zav::platform
