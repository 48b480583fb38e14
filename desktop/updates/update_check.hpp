// The update task and one check (desktop/updates): the task waits `first_wait` (20 s) after start,
// then forever: loads the settings; `autoUpdate` off, or settings that cannot be read, store
// "off"; otherwise one run_update_check; then waits `interval` (an hour).
//
// run_update_check: one check at a time (a second one answers the current status at once); an
// "installed" status is final for the run (no request goes out); else "checking", the manifest,
// and for a version above the running one: the program's folder must be writable, the download
// ("downloading" at most twice a second), its checks, the staged slot, the install beside the
// program, then "installed" (or "failed" with the reason, the check's time and a warning in the log).
// Every status change is sent to every window as "update-status".
#pragma once

#include <cstdint>
#include <string>

#include "core/async/task.hpp"
#include "desktop/app/app.hpp"
#include "desktop/updates/update_status.hpp"

namespace zav::desktop {

Task<void> run_update_task(App app);
Task<UpdateStatus> run_update_check(App app);
// Replaces the status and sends it to every window.
void store_update_status(const App& app, UpdateStatus status);
// Logs "update check failed: {}" and stores "failed".
UpdateStatus set_update_failed(const App& app, std::int64_t checked_at, std::string message);
// The current status ("off" without the Updates state).
UpdateStatus current_update_status(const App& app);

}  // namespace zav::desktop
