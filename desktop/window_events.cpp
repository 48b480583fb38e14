#include "desktop/window_events.hpp"

#include <glib.h>

#include <fmt/format.h>

#include <memory>

#include "core/engine/engine.hpp"
#include "core/json/escape.hpp"
#include "desktop/app_config.hpp"
#include "desktop/app_state.hpp"
#include "desktop/editor_window/editor_window.hpp"
#include "platform/webview/web_app.hpp"

namespace zav::desktop {

namespace {

// The delivery of a held-back close to the editor page, as a script whose completion shows that the
// page took it. The first outcome wins: the script's end, or the time limit; when the page did not
// take it, the window asked to close goes.
struct HeldClose {
  App app;
  std::string_view closing;
  bool settled = false;
  guint timer = 0;

  void settle(bool delivered) {
    if (settled) return;
    settled = true;
    if (timer) g_source_remove(timer);
    timer = 0;
    if (delivered) return;
    if (webview::WebApp* windows = app.windows()) windows->close_window(closing);
  }
};

void hold_close(const App& app, webview::WebApp& windows, std::string_view closing, std::string_view event) {
  auto request = std::make_shared<HeldClose>(HeldClose{app, closing});
  // The timer holds a reference of its own, released when its source goes.
  request->timer = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(kEditorAnswerTime.count()),
      [](gpointer data) {
        auto& held = *static_cast<std::shared_ptr<HeldClose>*>(data);
        held->timer = 0;
        held->settle(false);
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<HeldClose>(request),
      [](gpointer data) { delete static_cast<std::shared_ptr<HeldClose>*>(data); });
  windows.run_script(kEditorWindow,
                     fmt::format("if (!window.__zavEmit) throw new Error('no listener'); "
                                 "window.__zavEmit({}, 'null'); return true;",
                                 json::quoted(event)),
                     [request](Result<std::string> outcome) { request->settle(outcome.has_value()); });
}

}  // namespace

bool on_close_requested(const App& app, std::string_view label) {
  webview::WebApp* windows = app.windows();
  if (!windows || !windows->has_window(kEditorWindow)) return false;
  if (label == kMainWindow) {
    windows->focus_window(kEditorWindow);
    hold_close(app, *windows, kMainWindow, kAppQuitRequestedEvent);
    return true;
  }
  if (label == kEditorWindow) {
    hold_close(app, *windows, kEditorWindow, kWindowCloseRequestedEvent);
    return true;
  }
  return false;
}

void on_main_destroyed(const App& app, std::string_view label) {
  if (label != kMainWindow) return;
  if (auto state = app.try_state<AppState>()) state->engine->shutdown();
  if (webview::WebApp* windows = app.windows(); windows && windows->has_window(kEditorWindow))
    windows->close_window(kEditorWindow);
}

}  // namespace zav::desktop
