// The one list of the program's commands: each command is registered here, by name, and nowhere
// else (no self-registration, so nothing is dropped by the linker and the list can be read in one place).
// Commands reach the shared services through the application handle (App::try_state<AppState>()).
#pragma once

#include "desktop/app/app.hpp"
#include "desktop/commands/registry.hpp"

namespace zav::desktop {

void register_commands(CommandRegistry& registry, const App& app);

}  // namespace zav::desktop
