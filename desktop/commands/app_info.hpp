// app_info: what the page learns about the program: {"version","platform","data_dir"}, in that
// order. Never fails: an application data folder that cannot be resolved answers "".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/commands/registry.hpp"

namespace zav::desktop {

inline constexpr std::string_view kProductName = "ZAV Courier";
inline constexpr std::string_view kVersion = ZAV_VERSION;
// The operating system this build is for.
inline constexpr std::string_view kPlatform = "linux";

// The answer for a given data folder (none: not resolvable). Bytes of the path that are not UTF-8
// become U+FFFD.
std::string app_info_json(const std::optional<std::filesystem::path>& data_dir);

// The command: resolves the application data folder each time.
Result<std::string> app_info(const CommandCall& call);

}  // namespace zav::desktop
