#include "desktop/commands/settings.hpp"

#include "core/store/store.hpp"
#include "desktop/app_state.hpp"
#include "desktop/background.hpp"
#include "desktop/commands/ai_connections.hpp"

namespace zav::desktop {
namespace {

Result<std::shared_ptr<AppState>> app_state(CommandContext& ctx) {
  auto state = ctx.app.try_state<AppState>();
  if (!state) return fail(CoreError::invalid("the application is still starting"));
  return state;
}

}  // namespace

void keep_newer_last_sync(const Settings& stored, Settings& incoming) {
  if (!stored.siteSync || !incoming.siteSync) return;
  const SiteSyncConfig& was = *stored.siteSync;
  SiteSyncConfig& now = *incoming.siteSync;
  if (was.profileId != now.profileId || was.path != now.path || !was.lastSync) return;
  if (!now.lastSync || *now.lastSync < *was.lastSync) now.lastSync = was.lastSync;
}

bool watch_rules_changed(const std::vector<WatchRule>& before, const std::vector<WatchRule>& after) {
  // Every member of a rule counts, so the rules' own equality is the comparison.
  return before != after;
}

Task<Result<Settings>> get_settings(CommandContext& ctx) {
  ZAV_CO_TRY(auto state, app_state(ctx));
  co_return state->store->load_settings();
}

Task<Status> save_settings(CommandContext& ctx, SaveSettingsArgs args) {
  ZAV_CO_TRY(auto state, app_state(ctx));
  auto before = state->store->load_settings();
  if (before) ZAV_CO_TRY_VOID(co_await forget_moved_ai_keys(*state, *before, args.settings));
  bool watches_changed = true;
  // One read-change-write: a site-list run that recorded its lastSync while the page held an older
  // copy of the settings keeps it.
  auto replace = [&args, &watches_changed](Settings& stored) -> Status {
    watches_changed = watch_rules_changed(stored.watches, args.settings.watches);
    keep_newer_last_sync(stored, args.settings);
    stored = std::move(args.settings);
    return {};
  };
  ZAV_CO_TRY_VOID(state->store->update_settings(replace));
  if (watches_changed) restart_watchers(ctx.app);
  wake_remote_access(ctx.app);
  co_return Status{};
}

}  // namespace zav::desktop
