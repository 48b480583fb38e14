#include "desktop/commands/page_types_text.hpp"

#include "core/json/command_error_json.hpp"
#include "desktop/commands/command_table.hpp"

namespace zav::desktop {

Result<std::string> page_types_text() {
  CommandRegistry table;
  register_commands(table);
  if (!table.status()) return fail(table.status().error());
  PageTypes types;
  types.type_of<CommandError>();  // what every failing command rejects with
  const auto commands = table.command_shapes(types);
  const auto events = table.event_shapes(types);
  if (!types.problems().empty()) return fail(CoreError::invalid(types.problems()));

  std::string out =
      "// Generated from the command table (desktop/commands/command_table.cpp) by zav-page-types.\n"
      "// Do not edit: the build writes it, and a test fails when the committed copy is stale.\n\n";
  out += types.declarations();
  out += "export interface Commands {\n";
  for (const auto& c : commands) {
    out += "  " + ts_key(c.name) + ": { args: " + c.args + "; answer: " + c.answer +
           "; runs: " + (c.runs == Runs::Sync ? "\"sync\"" : "\"task\"") + " };\n";
  }
  out += "}\n\nexport interface Events {\n";
  for (const auto& e : events)
    out += "  " + ts_key(e.name) + ": " + e.payload + ";\n";
  out += "}\n";
  return out;
}

}  // namespace zav::desktop
