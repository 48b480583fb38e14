// The site-list commands of the settings page: site_sync_set_passphrase (at least 8 characters,
// kept under "site-sync" in the credential store, never logged or answered), site_sync_has_passphrase
// and site_sync_now (one run of desktop/sitesync/site_sync.hpp, then "sites-changed" to the page).
// Threads: tasks on the runtime; the credential store is called on the blocking pool.
#pragma once

#include <string>

#include "core/async/task.hpp"
#include "desktop/commands/command_context.hpp"
#include "desktop/commands/state_params.hpp"
#include "desktop/sitesync/site_sync.hpp"

namespace zav::desktop {

struct SiteSyncPassphraseArgs {
  std::string passphrase;
};

Task<Status> site_sync_set_passphrase(AppState& state, SiteSyncPassphraseArgs args);
Task<Result<bool>> site_sync_has_passphrase(AppState& state);
Task<Result<SiteSyncReport>> site_sync_now(CommandContext& ctx);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::SiteSyncPassphraseArgs> {
  static constexpr std::string_view name = "SiteSyncPassphraseArgs";
  static auto fields() {
    return std::tuple{field("passphrase", &zav::desktop::SiteSyncPassphraseArgs::passphrase)};
  }
};
