// The upload of activity reports: one task at a time sends what waits in OrgState, 3 s after the
// report that woke it so that reports close together go as one batch. A batch that fails with a
// Connection error (unreachable, or an unmapped status) goes back in the queue for the next try;
// any other failure drops it. Waiting and in-flight reports are also kept in the activity file, so
// a restart loses none of them.
#pragma once

#include <chrono>
#include <memory>

#include "desktop/app/app.hpp"

namespace zav::desktop {

class OrgState;

// How long a batch gathers before it is sent.
inline constexpr std::chrono::seconds kActivityGather{3};

// Starts the upload task unless one runs already (which then sends these reports too).
void start_activity_upload(const App& app, std::shared_ptr<OrgState> org);

}  // namespace zav::desktop
