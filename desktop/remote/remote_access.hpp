// Remote access to this computer: the task that decides, from the settings and the sign-in,
// whether this computer offers its shared folders through the organisation's relay, and the
// supervisor that keeps one relay link up with back-off (desktop/remote/relay_session.hpp).
//
// The manager runs for the life of the program (started once by the set-up), one pass at each
// wake-up (`wake_remote_access`: every save of the settings, the "org" events "blocked" and
// "session") or every `pass_wait`. A pass that finds remote access wanted starts a supervisor
// unless one runs with the same config; one that finds it unwanted stops it, says goodbye to the
// server once (DELETE /api/v1/remote/host) and shows "off" with the reason.
// State: `RemoteAccessHost`, managed by the App (status, wake-up, pace, counters); the running
// record is the manager's own. The status is the page's (remote_status.hpp).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "core/async/notify.hpp"
#include "core/async/task.hpp"
#include "desktop/app/app.hpp"
#include "desktop/remote/relay_session.hpp"
#include "desktop/remote/remote_status.hpp"

namespace zav::desktop {

struct RemoteAccessHost {
  explicit RemoteAccessHost(RemoteAccessPace p = {}) : pace(std::move(p)) {}
  RemoteStatusHolder status;
  Notify wake;
  RemoteAccessPace pace;
  RelayCounters counters;
  std::atomic<bool> started{false};
};

// The host state of `app`, made (with the default pace) when missing.
std::shared_ptr<RemoteAccessHost> remote_access_host(const App& app);

// Starts the manager once per application; later calls do nothing.
void start_remote_access_task(const App& app);
Task<void> remote_access_manager(App app, std::shared_ptr<RemoteAccessHost> host);

// The text of "machine-id" in `data_dir`, trimmed; when missing or blank a new random UUID,
// written there (failures to write ignored). No data folder: "".
std::string remote_machine_id(const Result<std::filesystem::path>& data_dir);

}  // namespace zav::desktop
