// The text of ui/src/generated/commands.ts: the named types, then `Commands` (each command's
// arguments, answer and how it runs) and `Events` (each event's payload), in table order.
// Fails when the table has a duplicate name or two types share one name.
#pragma once

#include <string>

#include "core/error.hpp"

namespace zav::desktop {

Result<std::string> page_types_text();

}  // namespace zav::desktop
