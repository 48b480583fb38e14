// What a watch rule uploads: the built-in and the rule's own exclude patterns (case-insensitive
// whole-name wildcards, matched against every component below the watched folder) and the remote
// path a changed file goes to. Pure functions, safe on any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/settings.hpp"
#include "core/text/glob.hpp"

namespace zav::desktop {

// The patterns every rule has before its own: version control, dependencies, editor scratch files
// and our own partial uploads.
inline constexpr std::array<std::string_view, 13> kBuiltinExcludes = {
    ".git",  ".svn", ".hg", "node_modules", ".DS_Store", "Thumbs.db", "*.swp",
    "*.swx", "*~",   ".#*", "*.tmp",        "*.zavpart", "4913"};

// The trimmed pattern as a case-insensitive whole-name wildcard; none when it does not compile.
std::optional<NameRegex> watch_glob_to_regex(std::string_view pattern);

// kBuiltinExcludes followed by the rule's `exclude`, each compiled; patterns that fail are left out.
std::vector<NameRegex> rule_excludes(const WatchRule& rule);

// Whether any expression matches the name.
bool is_excluded(std::string_view name, const std::vector<NameRegex>& excludes);

// The remote path for `path` below `root` ("remote_path" + "/" + each component, no doubled "/"),
// or none when the path is not below the root, or a component is not UTF-8, is excluded, or is a
// name check_entry_name refuses.
std::optional<std::string> auto_upload_remote_path(std::string_view root, std::string_view path,
                                                   std::string_view remote_path,
                                                   const std::vector<NameRegex>& excludes);

}  // namespace zav::desktop
