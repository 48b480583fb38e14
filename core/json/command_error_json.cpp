/*
 * Serialises a CommandError through json::write, following its declared Record fields.
 */
#include "core/json/command_error_json.hpp"

namespace zav {

std::string command_error_to_json(const CommandError& e) {
  return json::write(e);
}

}  // namespace zav
