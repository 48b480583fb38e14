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
  bool watches_changed = !before || watch_rules_changed(before->watches, args.settings.watches);
  if (before) ZAV_CO_TRY_VOID(co_await forget_moved_ai_keys(*state, *before, args.settings));
  ZAV_CO_TRY_VOID(state->store->save_settings(args.settings));
  if (watches_changed) restart_watchers(ctx.app);
  wake_remote_access(ctx.app);
  co_return Status{};
}

}  // namespace zav::desktop
