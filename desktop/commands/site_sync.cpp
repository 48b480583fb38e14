/*
 * Stores the site-list passphrase, tells whether one is stored, and runs a sync on demand. All of
 * it works through the shared application state, and the page hears of a run only after it
 * succeeded.
 */
#include "desktop/commands/site_sync.hpp"

#include "core/secrets/secret_store.hpp"
#include "core/secrets/secrets.hpp"
#include "core/sitelist/site_list_file.hpp"
#include "desktop/app_state.hpp"

namespace zav::desktop {

Task<Status> site_sync_set_passphrase(AppState& state, SiteSyncPassphraseArgs args) {
  // Checked first, so a refused passphrase leaves the stored one in place.
  ZAV_CO_TRY_VOID(check_sync_passphrase(args.passphrase));
  co_return co_await state.secrets->set_async(std::string(kSiteSyncKey), std::move(args.passphrase));
}

Task<Result<bool>> site_sync_has_passphrase(AppState& state) {
  ZAV_CO_TRY(auto stored, co_await state.secrets->stored_async(std::string(kSiteSyncKey)));
  // Only its presence is answered, not the passphrase itself.
  co_return stored.has_value();
}

Task<Result<SiteSyncReport>> site_sync_now(CommandContext& ctx) {
  auto state = ctx.app.try_state<AppState>();
  if (!state) co_return fail(CoreError::invalid("the application is still starting"));
  ZAV_CO_TRY(SiteSyncReport report, co_await run_site_sync(site_sync_parts(*state)));
  auto sent = ctx.app.emit("sites-changed", "null");
  (void)sent;  // a page that cannot be told reloads on its own next time
  co_return report;
}

}  // namespace zav::desktop
