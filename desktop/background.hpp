// The background work the set-up step starts once AppState is registered, in this order. Each
// function is the start slot of one later subsystem; a slot that its subsystem has not filled yet
// does nothing (named here so the order is fixed in one place):
//   restore_org_session      organisation sign-in restore        (desktop/org/org_session)
//   start_transfer_notices   desktop notices when batches end    (desktop/notices)
//   restart_watchers         watched folders                     (desktop/watch/watchers.cpp)
//   start_scheduler_loop     scheduled synchronisation jobs      (desktop/schedules)
//   start_site_sync          site-list synchronisation           (desktop/sitesync)
//   remove_update_leftovers  "exe.old" / "exe.new" beside the program (done)
//   start_update_task        update checks                       (desktop/updates)
//   start_remote_access      remote access                       (desktop/remote/remote_access)
// save_settings wakes the remote-access task with wake_remote_access.
// And when the event loop ends: install_staged_update (desktop/updates/staged_install.hpp; stops the
// engine when an update is staged, then puts it in place of the program file).
// Every slot returns at once; whatever waits runs as a task on the runtime. None fails the set-up.
#pragma once

#include <filesystem>
#include <memory>

#include "core/async/broadcast.hpp"
#include "core/engine/events.hpp"
#include "desktop/app/app.hpp"
#include "desktop/updates/staged_install.hpp"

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
// Deletes the old file, then the new file of an earlier update beside `program`
// (platform/update_install.hpp); every failure ignored.
void remove_update_leftovers(const std::filesystem::path& program);
void start_update_task(const App& app);
void start_remote_access(const App& app);
void wake_remote_access(const App& app);

}  // namespace zav::desktop
