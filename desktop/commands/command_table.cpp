#include "desktop/commands/command_table.hpp"

#include "desktop/commands/app_info.hpp"

namespace zav::desktop {

void register_commands(CommandRegistry& registry) {
  registry.add_immediate("app_info", app_info);
}

}  // namespace zav::desktop
