#include "desktop/window_events.hpp"

#include <glib.h>

#include <memory>

#include "core/engine/engine.hpp"
#include "desktop/app_config.hpp"
#include "desktop/app_state.hpp"
#include "platform/webview/web_app.hpp"

namespace zav::desktop {

namespace {

// The delivery of "app-quit-requested" to the editor page, as a script whose completion shows that
// the page took it. The first outcome wins: the script's end, or the time limit.
struct QuitRequest {
  App app;
  bool settled = false;
  guint timer = 0;

  void settle(bool delivered) {
    if (settled) return;
    settled = true;
    if (timer) g_source_remove(timer);
    timer = 0;
    if (delivered) return;
    if (webview::WebApp* windows = app.windows()) windows->close_window(kMainWindow);
  }
};

}  // namespace

bool on_main_close_requested(const App& app, std::string_view label) {
  webview::WebApp* windows = app.windows();
  if (label != kMainWindow || !windows || !windows->has_window(kEditorWindow)) return false;
  windows->focus_window(kEditorWindow);
  auto request = std::make_shared<QuitRequest>(QuitRequest{app});
  // The timer holds a reference of its own, released when its source goes.
  request->timer = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(kEditorAnswerTime.count()),
      [](gpointer data) {
        auto& held = *static_cast<std::shared_ptr<QuitRequest>*>(data);
        held->timer = 0;
        held->settle(false);
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<QuitRequest>(request),
      [](gpointer data) { delete static_cast<std::shared_ptr<QuitRequest>*>(data); });
  windows->run_script(kEditorWindow,
                      "if (!window.__zavEmit) throw new Error('no listener'); "
                      "window.__zavEmit('app-quit-requested', 'null'); return true;",
                      [request](Result<std::string> outcome) { request->settle(outcome.has_value()); });
  return true;
}

void on_main_destroyed(const App& app, std::string_view label) {
  if (label != kMainWindow) return;
  if (auto state = app.try_state<AppState>()) state->engine->shutdown();
  if (webview::WebApp* windows = app.windows(); windows && windows->has_window(kEditorWindow))
    windows->close_window(kEditorWindow);
}

}  // namespace zav::desktop
