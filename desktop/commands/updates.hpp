// The page's update commands: update_status (the current UpdateStatus, at once on the main thread),
// update_check_now (one check now, or the current status while one runs; update_check.hpp) and
// update_restart (into an installed update: installs a staged one first if need be, stops the
// engine and restarts the program, so it never answers; with nothing to install it fails with the
// plain text "No update is ready to install." and the program keeps running).
#pragma once

#include "desktop/commands/command_args.hpp"
#include "desktop/commands/command_context.hpp"
#include "desktop/commands/registry.hpp"
#include "desktop/updates/update_status.hpp"

namespace zav::desktop {

Result<UpdateStatus> update_status(CommandContext& ctx);
Task<Result<UpdateStatus>> update_check_now(CommandContext& ctx);
Task<Refusable<void>> update_restart(CommandContext& ctx);

}  // namespace zav::desktop
