// Presence reports: while signed in, the server is told every few seconds which department sites
// have an open session here and which transfers on department sites are waiting or running
// (PUT /presence). An unchanged report is sent again only after 30 s, so an idle computer costs one
// request every 30 to 35 s and a change reaches the server within 5 s.
// Threads: run_presence is one task per signed-in session (started by start_org_tasks); it takes the
// session map's lock only while collecting ids and holds no lock across the request. It ends when
// its token is cancelled, when the session's token is gone, or when the server refuses a report
// other than by a connection error (org_request has dealt with a lock-out by then).
#pragma once

#include <memory>

#include "core/async/cancel.hpp"
#include "core/async/task.hpp"
#include "core/json/value.hpp"

namespace zav::desktop {

struct AppState;

// {"connections": [department site ids of open sessions, without "org:"], "transfers": [one
// object per unfinished file job on a department site, in the store's job order]}.
Task<json::Value> presence_report(AppState& state);

Task<void> run_presence(std::shared_ptr<AppState> state, CancellationToken token);

}  // namespace zav::desktop
