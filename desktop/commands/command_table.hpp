// The one list of the program's commands and of the events it sends to the page: each is
// registered here, by name, and nowhere else (no self-registration, so nothing is dropped by the
// linker and the list can be read in one place). The page's types (ui/src/generated/commands.ts)
// are generated from this list by zav-page-types.
#pragma once

#include "desktop/commands/registry.hpp"

namespace zav::desktop {

// Fills the table; a duplicate name leaves t.status() failed (start-up stops on it).
void register_commands(CommandRegistry& t);

}  // namespace zav::desktop
