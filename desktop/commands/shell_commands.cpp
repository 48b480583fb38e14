/*
 * Reads and clears the log records through the shared state, and quits even when no state exists
 * yet to hold an engine.
 */
#include "desktop/commands/shell_commands.hpp"

#include "core/engine/engine.hpp"

namespace zav::desktop {

Result<std::vector<LogRecord>> get_logs(AppState& state) {
  return state.logs->records();
}

Status clear_logs(AppState& state) {
  state.logs->clear();
  return {};
}

Task<Status> quit_app(CommandContext& ctx) {
  if (auto state = ctx.app.try_state<AppState>()) state->engine->shutdown();
  ctx.app.exit(0);
  co_return Status{};
}

}  // namespace zav::desktop
