/*
 * Puts the targets in the queue before any window is touched, then signals a page that is already
 * there or creates the window. The signal carries no data: the page collects everything through
 * editor_take_pending, so a lost event delays targets but does not lose them. The window is looked
 * up and created in one step on the main thread, and the outcome travels back to the coroutine as
 * a Shown.
 */
#include "desktop/editor_window/editor_window.hpp"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "desktop/app_config.hpp"
#include "desktop/shared_states.hpp"
#include "platform/webview/main_thread.hpp"

namespace zav::desktop {
namespace {

// What became of the window on the main thread: brought forward, created, or not created (why).
struct Shown {
  // When this is true, `created` keeps its default, a success, and says nothing about a creation.
  bool existed = false;
  Status created;
};

Shown show_editor_window(webview::WebApp* windows) {
  if (!windows) return {false, fail(CoreError::invalid("there is no window system"))};
  if (windows->has_window(kEditorWindow)) {
    // gtk_window_present un-minimises, shows and focuses; none of it can fail here.
    windows->focus_window(kEditorWindow);
    return {true, {}};
  }
  return {false, windows->open_window(editor_window_config())};
}

}  // namespace

webview::WindowConfig editor_window_config() {
  webview::WindowConfig config;
  config.label = std::string(kEditorWindow);
  config.page = "index.html";
  config.title = "ZAV Courier Editor";
  config.width = 1100;
  config.height = 760;
  config.min_width = 520;
  config.min_height = 320;
  return config;
}

Status emit_to_editor(const App& app, std::string_view event) {
  return app.emit_to(kEditorWindow, event, "null");
}

Task<Failable<void>> open_editor(CommandContext& ctx, OpenEditorArgs args) {
  if (auto queue = ctx.app.try_state<EditorQueue>()) {
    // The lock ends with this block, before the co_await below: a std::mutex must be released by
    // the thread that locked it, and a coroutine may resume on another.
    std::lock_guard lock(queue->mutex);
    for (json::Value& target : args.targets)
      queue->targets.push_back(std::move(target));
  }
  if (args.in_page) {
    (void)ctx.app.emit_to(ctx.window, kEditorOpenEvent, "null");  // as for an open window: it takes later
    co_return Failable<void>{};
  }
  webview::WebApp* windows = ctx.app.windows();
  Shown shown;
  if (!windows) {
    shown = show_editor_window(nullptr);
  } else {
    // The lookup and the creation share one main-thread call, so two overlapping open_editor calls
    // cannot both find no window and each create one.
    std::move_only_function<void(webview::Done<Shown>)> start = [windows](webview::Done<Shown> done) {
      done(show_editor_window(windows));
    };
    shown = co_await webview::on_main<Shown>(std::move(start));
  }
  if (shown.existed) {
    (void)emit_to_editor(ctx.app, kEditorOpenEvent);  // a page that misses it takes the queue later
    co_return Failable<void>{};
  }
  if (!shown.created) {
    const CoreError& why = shown.created.error();
    co_return std::unexpected(CommandError{
        "INVALID_INPUT",
        fmt::format("Could not open the editor window: {}", why.detail.empty() ? why.message() : why.detail),
        false, std::nullopt, std::nullopt});
  }
  co_return Failable<void>{};
}

Task<Result<std::vector<json::Value>>> editor_take_pending(CommandContext& ctx) {
  std::vector<json::Value> taken;
  if (auto queue = ctx.app.try_state<EditorQueue>()) {
    std::lock_guard lock(queue->mutex);
    // The exchange leaves an empty queue, so each target is handed out once; a call with nothing
    // waiting gets an empty list, not an error.
    taken = std::exchange(queue->targets, {});
  }
  co_return taken;
}

}  // namespace zav::desktop
