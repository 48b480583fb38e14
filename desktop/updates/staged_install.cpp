/*
 * Turns one staged download into an installed program file. Returning false without a log line
 * means there was nothing to install; a false after the slot was emptied comes with an error in
 * the log.
 */
#include "desktop/updates/staged_install.hpp"

#include "core/engine/engine.hpp"
#include "core/log/logger.hpp"
#include "desktop/app_state.hpp"
#include "desktop/updates/updates_state.hpp"
#include "platform/update_install.hpp"

namespace zav::desktop {

namespace {
constexpr std::string_view kLogTarget = "zav_courier_lib::updates";
}

bool install_staged_update(const App& app, bool stop_engine_first) {
  auto updates = app.try_state<Updates>();
  if (!updates) return false;
  std::optional<platform::StagedUpdate> staged;
  {
    // Swapping under the lock hands a download to one caller only, and the shutdown and file
    // replacement below then work on the local copy.
    std::lock_guard lock(updates->staged_mutex);
    staged.swap(updates->staged);
  }
  if (!staged) return false;
  // Placed after the empty-slot test, so with nothing staged the engine keeps running even when a
  // stop was asked for.
  if (stop_engine_first)
    if (auto state = app.try_state<AppState>(); state && state->engine) state->engine->shutdown();
  if (updates->config.program.empty()) {
    ZAV_LOG_ERROR(kLogTarget, "update install failed: {}", "the program's own path is not known");
    return false;
  }
  if (auto installed =
          platform::install_update_file(*staged, platform::update_swap_paths(updates->config.program));
      !installed) {
    const CoreError& e = installed.error();
    ZAV_LOG_ERROR(kLogTarget, "update install failed: {}", e.detail.empty() ? e.message() : e.detail);
    return false;
  }
  ZAV_LOG_INFO(kLogTarget, "update {} installed", staged->version);
  return true;
}

}  // namespace zav::desktop
