// restart_watchers (declared in desktop/background.hpp): stops every folder watcher and starts one
// watcher and one upload task per enabled watch rule of the stored settings. The Watchers lock is
// held for the whole restart, so two restarts never interleave.
#include <filesystem>
#include <mutex>

#include "core/log/logger.hpp"
#include "core/store/store.hpp"
#include "desktop/app_state.hpp"
#include "desktop/background.hpp"
#include "desktop/shared_states.hpp"
#include "desktop/watch/auto_upload.hpp"
#include "desktop/watch/watch_rules.hpp"

namespace zav::desktop {
namespace {
constexpr std::string_view kLogTarget = "zav_courier_lib::watch";
}  // namespace

void restart_watchers(const App& app) {
  auto watchers = app.try_state<Watchers>();
  if (!watchers) return;
  auto state = app.try_state<AppState>();
  std::vector<WatchRule> rules;
  if (state && state->store) {
    if (auto settings = state->store->load_settings()) rules = std::move(settings->watches);
  }
  std::lock_guard lock(watchers->mutex);
  watchers->active.clear();
  for (const WatchRule& rule : rules) {
    if (!rule.enabled) continue;
    std::vector<NameRegex> excludes = rule_excludes(rule);
    std::error_code ec;
    if (!std::filesystem::is_directory(rule.localPath, ec)) {
      ZAV_LOG_WARN(kLogTarget, "auto-upload: {} is not a folder; skipped", rule.localPath);
      continue;
    }
    auto [sender, receiver] = unbounded_channel<ChangedPath>();
    auto watcher = platform::FolderWatcher::create(
        [to = std::move(sender)](platform::WatchEvent e) mutable { watch_event_filter(std::move(e), to); });
    if (!watcher) {
      ZAV_LOG_ERROR(kLogTarget, "auto-upload: cannot watch {}: {}", rule.localPath,
                    error_display(watcher.error()));
      continue;
    }
    if (auto watched = (*watcher)->watch_recursive(rule.localPath); !watched) {
      ZAV_LOG_ERROR(kLogTarget, "auto-upload: cannot watch {}: {}", rule.localPath,
                    error_display(watched.error()));
      continue;
    }
    ZAV_LOG_INFO(kLogTarget, "auto-upload: watching {} \u2192 {}", rule.localPath, rule.remotePath);
    app.spawn(auto_upload_task(state, rule, std::move(excludes), std::move(receiver)));
    watchers->active.push_back(std::move(*watcher));
  }
}

}  // namespace zav::desktop
