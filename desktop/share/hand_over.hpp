// Files handed to the program by a later start: the program that owns a data folder listens on
// "instance.sock" inside it (the folder is this user's alone, and each peer's user id is checked
// too); a start with file arguments passes them there and ends, and the running program's window
// comes to the front and its page is told ("shared-files") to take them (take_shared_files). The message is
// the paths, each ended by a NUL byte; the answer one byte once they are taken.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "desktop/app/app.hpp"

namespace zav::desktop {

inline constexpr std::string_view kSharedFilesEvent = "shared-files";

std::filesystem::path hand_over_socket(const std::filesystem::path& data_dir);

// Blocking, a few seconds at most: true when a running program took the files.
bool hand_over_files(const std::filesystem::path& socket, const std::vector<std::string>& files);

// The files of one message that exist as regular files, named by absolute paths; the rest is left out.
std::vector<std::string> shared_files_of(std::string_view message);

// Starts listening for later starts (unless another program already listens there); their files
// join the SharedFiles state. Fails when the socket cannot be made.
Status listen_for_hand_overs(const App& app, const std::filesystem::path& socket);

}  // namespace zav::desktop
