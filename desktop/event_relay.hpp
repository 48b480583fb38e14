// The engine-event relay: the one task that turns the engine's event channel into the page's event
// "engine" (the JSON of event_to_json, sent to every window).
// Activity reports do not come from this channel, which may lose events: record_job_activity is the
// engine's job observer (EngineOptions::on_job_written), called for every written change before its
// event. For every finished job it clears the engine's "replaced a file" mark and, for department
// sites ("org:" ids), hands the reports to the organisation state.
// A receiver that fell behind sends one {"type":"queue_changed"} for the gap (logged at debug
// "ui event stream lagged by {}"); the task ends when the channel closes. Emit failures are dropped.
// Threads: runs on the runtime; it is its receiver's only reader.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/broadcast.hpp"
#include "core/engine/events.hpp"
#include "desktop/app/app.hpp"
#include "desktop/org/org_state.hpp"

namespace zav {
class Engine;
}

namespace zav::desktop {

// The reports for one changed job (in order: a copy may give two), given whether its transfer
// replaced a file. Only "failed" with "TRANSFER_INTEGRITY" and "completed" (not "SKIPPED") give any.
std::vector<ActivityReport> activity_reports(const TransferJob& job, bool replaced);

Status emit_engine_event(const App& app, const EngineEvent& event);

void record_job_activity(OrgState& org, Engine& engine, const TransferJob& job);

Task<void> engine_event_bridge(App app, BroadcastReceiver<EngineEvent> receiver,
                               std::shared_ptr<Engine> engine);

}  // namespace zav::desktop
