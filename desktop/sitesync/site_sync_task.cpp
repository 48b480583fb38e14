#include "desktop/sitesync/site_sync_task.hpp"

#include "core/async/timeout.hpp"
#include "core/log/logger.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"
#include "desktop/app_state.hpp"
#include "desktop/sitesync/site_sync.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::sitesync";

// Whether a pass has anything to do: the feature on and a passphrase stored.
Task<bool> set_up(AppState& state) {
  auto settings = state.store->load_settings();
  if (!settings || !settings->siteSync) co_return false;
  auto passphrase = co_await state.secrets->stored_async(std::string(kSiteSyncKey));
  co_return passphrase && passphrase->has_value();
}

Task<void> one_pass(const App& app) {
  auto state = app.try_state<AppState>();
  if (!state) co_return;
  if (!co_await set_up(*state)) co_return;
  auto run = co_await run_site_sync(site_sync_parts(*state));
  if (!run) {
    ZAV_LOG_WARN(kLogTarget, "site sync: {}", run.error().message());
    co_return;
  }
  if (run->added_or_updated + run->removed != 0) {
    auto sent = app.emit("sites-changed", "null");
    (void)sent;  // no window to tell is no failure of the run
  }
}

}  // namespace

Task<void> site_sync_task(App app, SiteSyncPace pace) {
  CancellationToken never;  // named: no temporary inside the co_await expression (g++ 12)
  if (!co_await sleep_for(pace.first, never)) co_return;
  for (;;) {
    co_await one_pass(app);
    if (!co_await sleep_for(pace.between, never)) co_return;
  }
}

}  // namespace zav::desktop
