// The one list of the program's commands: each command is registered here, by name, and nowhere
// else (no self-registration, so nothing is dropped by the linker and the list can be read in one place).
#pragma once

#include "desktop/commands/registry.hpp"

namespace zav::desktop {

void register_commands(CommandRegistry& registry);

}  // namespace zav::desktop
