// The background work the set-up step starts once AppState is registered, in this order. Each
// function is the start slot of one later subsystem; a slot that its subsystem has not filled yet
// does nothing (named here so the order is fixed in one place):
//   restore_org_session      organisation sign-in restore        (desktop/org/org_session)
//   start_transfer_notices   desktop notices when batches end    (desktop/notices)
//   restart_watchers         watched folders                     (no-op so far)
//   start_scheduler_loop     scheduled synchronisation jobs      (no-op so far)
//   start_site_sync          site-list synchronisation           (no-op so far)
//   remove_update_leftovers  "exe.old" / "exe.new" beside the program (done)
//   start_update_task        update checks                       (no-op so far)
//   start_remote_access      remote access                       (no-op so far)
// save_settings wakes the remote-access task with wake_remote_access (no-op until the task exists).
// And when the event loop ends: install_staged_update (stops the engine when an update is staged;
// putting the program file in place comes with the updater).
// Every slot returns at once; whatever waits runs as a task on the runtime. None fails the set-up.
#pragma once

#include <filesystem>
#include <memory>

#include "core/async/broadcast.hpp"
#include "core/engine/events.hpp"
#include "desktop/app/app.hpp"

namespace zav {
class Store;
class Secrets;
}  // namespace zav

namespace zav::desktop {

class OrgState;

void restore_org_session(const App& app, std::shared_ptr<OrgState> org, std::shared_ptr<Store> store,
                         std::shared_ptr<Secrets> secrets);
void start_transfer_notices(const App& app, BroadcastReceiver<EngineEvent> receiver);
void restart_watchers(const App& app);
void start_scheduler_loop(const App& app);
void start_site_sync(const App& app);
// Deletes "<program>.exe.old", then "<program>.exe.new", beside `program`; every failure ignored.
void remove_update_leftovers(const std::filesystem::path& program);
void start_update_task(const App& app);
void start_remote_access(const App& app);
void wake_remote_access(const App& app);
// Whether an update was installed; none can be staged yet, so false.
bool install_staged_update(const App& app, bool stop_engine_first);

}  // namespace zav::desktop
