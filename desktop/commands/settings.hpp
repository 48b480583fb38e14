// The settings commands: get_settings answers the stored settings document (the defaults when none
// is stored or it does not read); save_settings replaces it as a whole through the store's checks
// (in one read-change-write that keeps a newer site-list lastSync),
// then rebuilds the folder watchers when the watch rules changed and wakes the remote-access task.
// An AI connection whose base address changes loses its stored key before the new address is saved.
// Threads: tasks on the runtime; the store serialises its own statements.
#pragma once

#include "core/async/task.hpp"
#include "core/json/store_records.hpp"
#include "desktop/commands/command_context.hpp"

namespace zav::desktop {

struct SaveSettingsArgs {
  Settings settings;
};

Task<Result<Settings>> get_settings(CommandContext& ctx);
Task<Status> save_settings(CommandContext& ctx, SaveSettingsArgs args);

// The stored lastSync where it is newer than the incoming one of the same site and path.
void keep_newer_last_sync(const Settings& stored, Settings& incoming);

// Whether two lists of watch rules differ for the watchers: length, or at some position the id, the
// folders, the site, `enabled` or the exclusions (a reordering counts as a change).
bool watch_rules_changed(const std::vector<WatchRule>& before, const std::vector<WatchRule>& after);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::SaveSettingsArgs> {
  static constexpr std::string_view name = "SaveSettingsArgs";
  static auto fields() { return std::tuple{field("settings", &zav::desktop::SaveSettingsArgs::settings)}; }
};
