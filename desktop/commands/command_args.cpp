/*
 * Builds the plain error texts unpack_args fails with, the missing-key text being wrapped in the
 * invalid-argument one, and detects keys sent twice.
 */
#include "desktop/commands/command_args.hpp"

#include <fmt/format.h>

namespace zav::desktop {

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return invalid_argument_text(command, key, fmt::format("command {} missing required key {}", command, key));
}

namespace detail {

bool repeated(const json::Value& object, std::string_view key) {
  int seen = 0;
  // find() yields a single member, so a repeat shows only by walking the list; an absent key gives
  // false.
  for (const auto& m : object.members())
    if (m.key == key && ++seen > 1) return true;
  return false;
}

}  // namespace detail

std::string arguments_not_object_text(std::string_view command) {
  return fmt::format("invalid args for command {}: expected an object", command);
}

}  // namespace zav::desktop
