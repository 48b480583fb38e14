// The managed state objects a command body may take as its first parameter, with the parameter name
// a command that finds one missing reports ("state `state` of command `queue_list` is not
// registered"). One line per type; the names are the command table's.
#pragma once

#include "desktop/app_state.hpp"
#include "desktop/commands/command_context.hpp"
#include "desktop/prompter/auth_prompts.hpp"
#include "desktop/shared_states.hpp"

template <>
struct zav::desktop::StateParam<zav::desktop::AppState> {
  static constexpr std::string_view name = "state";
};
template <>
struct zav::desktop::StateParam<zav::desktop::Searches> {
  static constexpr std::string_view name = "searches";
};
template <>
struct zav::desktop::StateParam<zav::desktop::Terminals> {
  static constexpr std::string_view name = "terminals";
};
template <>
struct zav::desktop::StateParam<zav::desktop::AuthPrompts> {
  static constexpr std::string_view name = "prompts";
};
