/*
 * Starts the program's background jobs, mostly by making a coroutine and handing it to App::spawn,
 * so a starter returns nothing and a later failure of the job can't reach its caller. Deleting an
 * update's leftover files is different: it runs to its end on the calling thread.
 */
#include "desktop/background.hpp"

#include "core/engine/engine.hpp"
#include "desktop/app_state.hpp"
#include "desktop/notices/transfer_notices.hpp"
#include "desktop/org/org_session.hpp"
#include "desktop/org/org_state.hpp"
#include "desktop/remote/remote_access.hpp"
#include "desktop/schedules/scheduled_runs.hpp"
#include "desktop/shared_states.hpp"
#include "desktop/sitesync/site_sync_task.hpp"
#include "desktop/updates/update_check.hpp"
#include "platform/update_install.hpp"

namespace zav::desktop {

void restore_org_session(const App& app, std::shared_ptr<OrgState> org, std::shared_ptr<Store> store,
                         std::shared_ptr<Secrets> secrets) {
  // The handle first, so that nothing the restore starts finds it missing.
  org->set_app(app);
  // org is moved from here, so set_app has to come before this line.
  app.spawn(restore_org_session_task(app, std::move(org), std::move(store), std::move(secrets)));
}

void start_transfer_notices(const App& app, BroadcastReceiver<EngineEvent> receiver) {
  app.spawn(notify_transfers_finished(app, std::move(receiver), platform::system_notifier()));
}

void start_scheduler_loop(const App& app) {
  app.spawn(scheduler_loop(app));
}
void start_site_sync(const App& app) {
  app.spawn(site_sync_task(app));
}

void remove_update_leftovers(const std::filesystem::path& program) {
  const auto paths = platform::update_swap_paths(program);
  // The error_code overloads report a failure instead of throwing, so a failed first removal
  // doesn't stop the second.
  std::error_code ignored;
  std::filesystem::remove(paths.old_file, ignored);
  std::filesystem::remove(paths.new_file, ignored);
}

void start_update_task(const App& app) {
  app.spawn(run_update_task(app));
}

void start_remote_access(const App& app) {
  start_remote_access_task(app);
}
void wake_remote_access(const App& app) {
  // Until a RemoteAccessHost is registered the lookup is null and the wake-up is dropped.
  if (auto host = app.try_state<RemoteAccessHost>()) host->wake.notify_one();
}

}  // namespace zav::desktop
