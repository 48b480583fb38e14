/*
 * Answers the page from the update state and carries out a restart in a fixed order: find or
 * install an update, stop the engine, restart.
 */
#include "desktop/commands/updates.hpp"

#include "core/async/blocking.hpp"
#include "core/engine/engine.hpp"
#include "desktop/app_state.hpp"
#include "desktop/updates/staged_install.hpp"
#include "desktop/updates/update_check.hpp"

namespace zav::desktop {

Result<UpdateStatus> update_status(CommandContext& ctx) {
  return current_update_status(ctx.app);
}

Task<Result<UpdateStatus>> update_check_now(CommandContext& ctx) {
  co_return co_await run_update_check(ctx.app);
}

Task<Refusable<void>> update_restart(CommandContext& ctx) {
  const App app = ctx.app;
  bool ready = std::holds_alternative<UpdateInstalled>(current_update_status(app));
  if (!ready) {
    // Tried when no update is installed yet; the lambda holds its own copy of app for the blocking
    // pool.
    auto install = [app] { return install_staged_update(app, true); };
    ready = co_await run_blocking(install);
  }
  // Refusing before the shutdown below leaves the engine running.
  if (!ready) co_return std::unexpected(PlainRefusal{"No update is ready to install."});
  if (auto state = app.try_state<AppState>(); state && state->engine) state->engine->shutdown();
  app.restart();
  co_return Refusable<void>{};
}

}  // namespace zav::desktop
