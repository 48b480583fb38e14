#include "desktop/background.hpp"

#include "core/engine/engine.hpp"
#include "desktop/app_state.hpp"
#include "desktop/notices/transfer_notices.hpp"
#include "desktop/org/org_session.hpp"
#include "desktop/org/org_state.hpp"
#include "desktop/shared_states.hpp"

namespace zav::desktop {

void restore_org_session(const App& app, std::shared_ptr<OrgState> org, std::shared_ptr<Store> store,
                         std::shared_ptr<Secrets> secrets) {
  // The handle first, so that nothing the restore starts finds it missing.
  org->set_app(app);
  app.spawn(restore_org_session_task(app, std::move(org), std::move(store), std::move(secrets)));
}

void start_transfer_notices(const App& app, BroadcastReceiver<EngineEvent> receiver) {
  app.spawn(notify_transfers_finished(app, std::move(receiver), platform::system_notifier()));
}

void restart_watchers(const App&) {}
void start_scheduler_loop(const App&) {}
void start_site_sync(const App&) {}

void remove_update_leftovers(const std::filesystem::path& program) {
  std::error_code ignored;
  std::filesystem::path old_file = program;
  old_file += ".exe.old";
  std::filesystem::path new_file = program;
  new_file += ".exe.new";
  std::filesystem::remove(old_file, ignored);
  std::filesystem::remove(new_file, ignored);
}

void start_update_task(const App&) {}

bool install_staged_update(const App& app, bool stop_engine_first) {
  auto updates = app.try_state<Updates>();
  if (!updates) return false;
  {
    std::lock_guard lock(updates->mutex);
    if (!updates->staged) return false;
  }
  if (stop_engine_first)
    if (auto state = app.try_state<AppState>()) state->engine->shutdown();
  return false;
}
void start_remote_access(const App&) {}
void wake_remote_access(const App&) {}

}  // namespace zav::desktop
