// The live link: while signed in, one WebSocket to the organisation server (to_ws_url of its
// address, then "/api/v1/live?token={token}") through which the server pushes changes at once:
// "sites_changed" (the refresh runs), "message" (the event "org" of type "message"), "blocked" and
// "signed_out" for this device (the lock-out; the task ends). Nothing is sent on it.
// Reconnects: after an attempt fails the task waits min(delay, 15 s) by the organisation clock, then
// checks the server with GET /me; a connection error there doubles the delay (5 s at the start, at
// most 120 s), any other error ends the task.
// Threads: run_live_link is one task per signed-in session (started by start_org_tasks); the
// session lock is taken only to copy the token or the device id. It ends when its token is
// cancelled (without a log line), when the session token is gone, or after a lock-out.
#pragma once

#include <memory>

#include "core/async/cancel.hpp"
#include "core/async/task.hpp"

namespace zav::desktop {

struct AppState;

Task<void> run_live_link(std::shared_ptr<AppState> state, CancellationToken token);

}  // namespace zav::desktop
