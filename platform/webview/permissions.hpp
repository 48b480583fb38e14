// Which shell facilities a page may call. The page reaches the shell's own commands under keys
// "plugin:<module>|<command>" (window queries, dialogs, paths, events, ...); a call is admitted only
// when the key is in the allowed table, the calling window is one the key grants ("main" or
// "editor") and the page is one of the program's own (local origin). Anything else is refused with
// "Command {key} not allowed by ACL". The program's own commands (names without "plugin:") are not
// in this table.
// The table is fixed at build time: notifications, the opener and the updater are not reachable
// from the page at all (the program's commands call them from the back end); of the dialogs only
// the file pickers; of the window commands the queries plus destroy, set_title and set_theme.
// Pure data and functions; safe on any thread.
#pragma once

#include <span>
#include <string_view>

namespace zav::webview {

inline constexpr std::string_view kShellCommandPrefix = "plugin:";

struct CommandGrant {
  std::string_view key;  // "plugin:window|title"
  std::span<const std::string_view> windows;
};

// The allowed table, in ascending byte order of the keys.
std::span<const CommandGrant> allowed_shell_commands();

bool is_shell_command(std::string_view command);
// Whether the key is granted to a window with this label, on a page of the program's own origin.
bool shell_command_allowed(std::string_view key, std::string_view window_label, bool own_origin);

}  // namespace zav::webview
