// The page's command for remote access to this computer: its status (desktop/remote/).
#pragma once

#include "core/error.hpp"
#include "desktop/commands/command_args.hpp"
#include "desktop/commands/command_context.hpp"
#include "desktop/remote/remote_status.hpp"

namespace zav::desktop {

// The status now, answered at once; "off" ("Remote access is off.") before the task has set one.
Result<RemoteAccessStatus> remote_access_status(CommandContext& ctx, NoArgs);

}  // namespace zav::desktop
