// Where the program keeps its files: the application data folder named after the identifier
// "com.zavcourier.desktop" ($XDG_DATA_HOME, default ~/.local/share) and its "logs" folder.
// Folders are created 0700.
#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace zav::platform {

inline constexpr const char* kAppIdentifier = "com.zavcourier.desktop";

// The application data folder, created if missing.
Result<std::filesystem::path> app_data_dir();
// The log folder inside it, created if missing.
Result<std::filesystem::path> app_log_dir();
// The local home folder: HOME, then USERPROFILE.
std::optional<std::filesystem::path> home_dir();

}  // namespace zav::platform
