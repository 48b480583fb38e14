// What a command body receives besides its arguments: the calling window and the application
// handle (desktop/app/app.hpp: managed state by type, events, the runtime).
//
// A body names the state it needs as its first parameter (see registry.hpp):
//   CommandContext&  the window label and the handle;
//   T&               one managed state object, for a T whose parameter name is declared
//                    (desktop/commands/state_params.hpp):
//                      template <> struct zav::desktop::StateParam<AppState> {
//                        static constexpr std::string_view name = "state";
//                      };
//                    A T that was never registered fails the command with a text naming the
//                    parameter and the command; the body does not run.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "desktop/app/app.hpp"

namespace zav::desktop {

template <class T>
struct StateParam;  // static constexpr std::string_view name;

template <class T>
concept NamedState = requires {
  { StateParam<T>::name } -> std::convertible_to<std::string_view>;
};

struct CommandContext {
  std::string window;  // label of the calling window ("main", "editor")
  App app;             // an empty handle in tests of plain commands: every lookup finds nothing
};

}  // namespace zav::desktop
