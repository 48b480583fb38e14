#include "desktop/commands/shell_commands.hpp"

#include "core/engine/engine.hpp"
#include "desktop/app_state.hpp"
#include "desktop/logging/log_store.hpp"
#include "desktop/prompter/auth_prompts.hpp"

namespace zav::desktop {

namespace {

CoreError still_starting() {
  return CoreError::invalid("the application is still starting");
}

Task<Result<std::string>> quit_app(App app) {
  if (auto state = app.try_state<AppState>()) state->engine->shutdown();
  app.exit(0);
  co_return std::string("null");
}

}  // namespace

void register_shell_commands(CommandRegistry& registry, const App& app) {
  registry.add_immediate("get_logs", [app](const CommandCall&) -> Result<std::string> {
    auto state = app.try_state<AppState>();
    if (!state) return fail(still_starting());
    return log_records_to_json(state->logs->records());
  });
  registry.add_immediate("clear_logs", [app](const CommandCall&) -> Result<std::string> {
    auto state = app.try_state<AppState>();
    if (!state) return fail(still_starting());
    state->logs->clear();
    return std::string("null");
  });
  registry.add_immediate("auth_prompt_answer", [app](const CommandCall& call) -> Result<std::string> {
    auto prompts = app.try_state<AuthPrompts>();
    if (!prompts) return fail(still_starting());
    return auth_prompt_answer(*prompts, call.args_json);
  });
  registry.add_task("quit_app", [app](CommandCall) { return quit_app(app); });
}

}  // namespace zav::desktop
