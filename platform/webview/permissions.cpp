/*
 * Decides whether a page's call may reach one of the shell's own commands, using a constant table
 * of keys and the windows each is granted to. is_shell_command only tells by the prefix which
 * calls concern this table; shell_command_allowed makes the decision, through the origin, the key
 * and the window label in turn. The table is searched by bisection, so its rows must stay in
 * ascending byte order: a row put in the wrong place can make itself or others impossible to find,
 * and their calls are then refused.
 */
#include "platform/webview/permissions.hpp"

#include <algorithm>
#include <array>

namespace zav::webview {

namespace {

// Labels are matched exactly, case included, by a linear search, so the order here does not
// matter. Each row of the table shares this list: a label added here gains every key at once.
constexpr std::string_view kWindows[] = {"editor", "main"};
// A view of kWindows, not a copy. To grant a key to one window only, give its row a span over
// another array with static storage, since the span does not keep its elements alive.
constexpr std::span<const std::string_view> kBothWindows(kWindows);

// Every key is granted to both windows alike.
constexpr CommandGrant kAllowed[] = {
    {"plugin:app|bundle_type", kBothWindows},
    {"plugin:app|identifier", kBothWindows},
    {"plugin:app|name", kBothWindows},
    {"plugin:app|register_listener", kBothWindows},
    {"plugin:app|remove_listener", kBothWindows},
    {"plugin:app|shell_version", kBothWindows},
    {"plugin:app|supports_multiple_windows", kBothWindows},
    {"plugin:app|version", kBothWindows},
    {"plugin:dialog|open", kBothWindows},
    {"plugin:dialog|save", kBothWindows},
    {"plugin:event|emit", kBothWindows},
    {"plugin:event|emit_to", kBothWindows},
    {"plugin:event|listen", kBothWindows},
    {"plugin:event|unlisten", kBothWindows},
    {"plugin:image|from_bytes", kBothWindows},
    {"plugin:image|from_path", kBothWindows},
    {"plugin:image|new", kBothWindows},
    {"plugin:image|rgba", kBothWindows},
    {"plugin:image|size", kBothWindows},
    {"plugin:menu|append", kBothWindows},
    {"plugin:menu|create_default", kBothWindows},
    {"plugin:menu|get", kBothWindows},
    {"plugin:menu|insert", kBothWindows},
    {"plugin:menu|is_checked", kBothWindows},
    {"plugin:menu|is_enabled", kBothWindows},
    {"plugin:menu|items", kBothWindows},
    {"plugin:menu|new", kBothWindows},
    {"plugin:menu|popup", kBothWindows},
    {"plugin:menu|prepend", kBothWindows},
    {"plugin:menu|remove", kBothWindows},
    {"plugin:menu|remove_at", kBothWindows},
    {"plugin:menu|set_accelerator", kBothWindows},
    {"plugin:menu|set_as_app_menu", kBothWindows},
    {"plugin:menu|set_as_help_menu_for_nsapp", kBothWindows},
    {"plugin:menu|set_as_window_menu", kBothWindows},
    {"plugin:menu|set_as_windows_menu_for_nsapp", kBothWindows},
    {"plugin:menu|set_checked", kBothWindows},
    {"plugin:menu|set_enabled", kBothWindows},
    {"plugin:menu|set_icon", kBothWindows},
    {"plugin:menu|set_text", kBothWindows},
    {"plugin:menu|text", kBothWindows},
    {"plugin:path|basename", kBothWindows},
    {"plugin:path|dirname", kBothWindows},
    {"plugin:path|extname", kBothWindows},
    {"plugin:path|is_absolute", kBothWindows},
    {"plugin:path|join", kBothWindows},
    {"plugin:path|normalize", kBothWindows},
    {"plugin:path|resolve", kBothWindows},
    {"plugin:path|resolve_directory", kBothWindows},
    {"plugin:resources|close", kBothWindows},
    {"plugin:tray|get_by_id", kBothWindows},
    {"plugin:tray|new", kBothWindows},
    {"plugin:tray|remove_by_id", kBothWindows},
    {"plugin:tray|set_icon", kBothWindows},
    {"plugin:tray|set_icon_as_template", kBothWindows},
    {"plugin:tray|set_icon_with_as_template", kBothWindows},
    {"plugin:tray|set_menu", kBothWindows},
    {"plugin:tray|set_show_menu_on_left_click", kBothWindows},
    {"plugin:tray|set_temp_dir_path", kBothWindows},
    {"plugin:tray|set_title", kBothWindows},
    {"plugin:tray|set_tooltip", kBothWindows},
    {"plugin:tray|set_visible", kBothWindows},
    {"plugin:webview|get_all_webviews", kBothWindows},
    {"plugin:webview|internal_toggle_devtools", kBothWindows},
    {"plugin:webview|webview_position", kBothWindows},
    {"plugin:webview|webview_size", kBothWindows},
    {"plugin:window|activity_name", kBothWindows},
    {"plugin:window|available_monitors", kBothWindows},
    {"plugin:window|current_monitor", kBothWindows},
    {"plugin:window|cursor_position", kBothWindows},
    {"plugin:window|destroy", kBothWindows},
    {"plugin:window|get_all_windows", kBothWindows},
    {"plugin:window|inner_position", kBothWindows},
    {"plugin:window|inner_size", kBothWindows},
    {"plugin:window|internal_toggle_maximize", kBothWindows},
    {"plugin:window|is_always_on_top", kBothWindows},
    {"plugin:window|is_closable", kBothWindows},
    {"plugin:window|is_decorated", kBothWindows},
    {"plugin:window|is_enabled", kBothWindows},
    {"plugin:window|is_focused", kBothWindows},
    {"plugin:window|is_fullscreen", kBothWindows},
    {"plugin:window|is_maximizable", kBothWindows},
    {"plugin:window|is_maximized", kBothWindows},
    {"plugin:window|is_minimizable", kBothWindows},
    {"plugin:window|is_minimized", kBothWindows},
    {"plugin:window|is_resizable", kBothWindows},
    {"plugin:window|is_visible", kBothWindows},
    {"plugin:window|monitor_from_point", kBothWindows},
    {"plugin:window|outer_position", kBothWindows},
    {"plugin:window|outer_size", kBothWindows},
    {"plugin:window|primary_monitor", kBothWindows},
    {"plugin:window|scale_factor", kBothWindows},
    {"plugin:window|scene_identifier", kBothWindows},
    {"plugin:window|set_theme", kBothWindows},
    {"plugin:window|set_title", kBothWindows},
    {"plugin:window|theme", kBothWindows},
    {"plugin:window|title", kBothWindows},
};

}  // namespace

// The returned span points into the static table, so it stays valid for the whole run and may be
// kept without copying.
std::span<const CommandGrant> allowed_shell_commands() {
  return kAllowed;
}

// Looks at the prefix alone and grants nothing: "plugin:window|close" is a shell command by this
// test, yet has no row in the table and is refused by shell_command_allowed.
bool is_shell_command(std::string_view command) {
  return command.starts_with(kShellCommandPrefix);
}

// Refuses unless every test passes. own_origin is the caller's finding about the page; no address
// is examined here, so it must be worked out for the page that makes the call.
bool shell_command_allowed(std::string_view key, std::string_view window_label, bool own_origin) {
  if (!own_origin) return false;
  // Finds the first row whose key is not less than the one asked for, comparing keys as bytes. In
  // that order a key comes before its own extensions, as "plugin:tray|set_icon" does before
  // "plugin:tray|set_icon_as_template", and '_' comes before lowercase letters.
  const auto it = std::ranges::lower_bound(kAllowed, key, {}, &CommandGrant::key);
  // The search returns a neighbour when the key is absent: "plugin:window|close" lands on
  // "plugin:window|current_monitor", and the comparison turns it down. A key beyond the last row,
  // such as "plugin:window|zoom", gives the end, which must be tested before the row is read.
  if (it == std::end(kAllowed) || it->key != key) return false;
  // The key alone is not enough: "plugin:window|title" passes for "main" and "editor", but a
  // window with another or an empty label is refused.
  return std::ranges::find(it->windows, window_label) != it->windows.end();
}

}  // namespace zav::webview
