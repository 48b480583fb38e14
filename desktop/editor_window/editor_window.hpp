// The editor window: a second window labelled "editor" showing the same page, which renders the
// editor there. `open_editor` queues the page's targets in `EditorQueue` (JSON values kept exactly
// as sent, never read) and opens the window, or brings an open one forward and tells it with
// "editor-open"; the editor page takes the queue with `editor_take_pending`. The phone layout has no
// second window: with `inPage` the targets are queued and "editor-open" goes to the calling window,
// whose page shows the editor inside itself.
//
// Threads: the commands run on the runtime; window calls are handed to the main thread (on_main).
// The queue's mutex is held only to append or take, never across a window call or an event.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/json/json.hpp"
#include "desktop/commands/command_context.hpp"
#include "desktop/commands/registry.hpp"
#include "platform/webview/web_app.hpp"

namespace zav::desktop {

inline constexpr std::string_view kEditorOpenEvent = "editor-open";
inline constexpr std::string_view kAppQuitRequestedEvent = "app-quit-requested";
// The user asked to close the editor window; the close is held back until its page destroys it.
inline constexpr std::string_view kWindowCloseRequestedEvent = "window-close-requested";
// Sent by the editor page to the main window after a save, so that it reloads that pane.
inline constexpr std::string_view kEditorSavedEvent = "editor-saved";

struct EditorSaved {
  std::string tab_id;
  std::string side;
};

struct OpenEditorArgs {
  std::vector<json::Value> targets;
  bool in_page = false;  // show the editor in the calling window's page, not a window of its own
};

// The editor window as it is created.
webview::WindowConfig editor_window_config();

// The named event, payload null, to the editor window; no window is not an error.
Status emit_to_editor(const App& app, std::string_view event);

Task<Failable<void>> open_editor(CommandContext& ctx, OpenEditorArgs args);
Task<Result<std::vector<json::Value>>> editor_take_pending(CommandContext& ctx);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::EditorSaved> {
  static constexpr std::string_view name = "EditorSaved";
  static auto fields() {
    return std::tuple{field("tabId", &zav::desktop::EditorSaved::tab_id),
                      field("side", &zav::desktop::EditorSaved::side)};
  }
};
template <>
struct zav::json::Record<zav::desktop::OpenEditorArgs> {
  static constexpr std::string_view name = "OpenEditorArgs";
  static auto fields() {
    using A = zav::desktop::OpenEditorArgs;
    return std::tuple{field("targets", &A::targets), field("inPage", &A::in_page, defaulted)};
  }
};
