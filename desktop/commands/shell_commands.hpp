// The shell's own commands: get_logs (the kept log records, oldest first), clear_logs (null),
// auth_prompt_answer (hands a login answer to the waiting prompt, null) and quit_app (stops the
// engine and ends the program with exit code 0, null). get_logs and clear_logs run at once on the
// main thread; before AppState is registered they fail with "the application is still starting".
#pragma once

#include "desktop/app/app.hpp"
#include "desktop/commands/registry.hpp"

namespace zav::desktop {

void register_shell_commands(CommandRegistry& registry, const App& app);

}  // namespace zav::desktop
