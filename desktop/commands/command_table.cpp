#include "desktop/commands/command_table.hpp"

#include "desktop/commands/app_info.hpp"
#include "desktop/commands/shell_commands.hpp"

namespace zav::desktop {

void register_commands(CommandRegistry& registry, const App& app) {
  registry.add_immediate("app_info", app_info);
  register_shell_commands(registry, app);
}

}  // namespace zav::desktop
