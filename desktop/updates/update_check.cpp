/*
 * Drives the updater as a chain of early exits: a timer loop starts checks, a gate admits one at a
 * time, and check_locked does the work and publishes its progress. Each status goes through
 * store_update_status, which writes it under the lock and then emits it as JSON. A step of the
 * check that fails becomes an UpdateFailed value, so callers get a status to show and not an error
 * to handle. check_locked takes no gate itself and must be entered with it held.
 */
#include "desktop/updates/update_check.hpp"

#include <chrono>

#include <fmt/format.h>

#include "core/async/blocking.hpp"
#include "core/async/timeout.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/store/store.hpp"
#include "desktop/app_state.hpp"
#include "desktop/updates/staged_install.hpp"
#include "desktop/updates/updates_state.hpp"
#include "platform/update_install.hpp"
#include "platform/updater.hpp"

namespace zav::desktop {

namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::updates";
constexpr auto kProgressEvery = std::chrono::milliseconds(500);

std::string error_text(const CoreError& e) {
  return e.detail.empty() ? e.message() : e.detail;
}

// Whether the settings say to check; settings that cannot be read say no.
bool updates_wanted(const App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return false;
  // The defaults an unreadable document falls back to say "on": not a choice the user made.
  auto readable = state->store->settings_readable();
  auto settings = state->store->load_settings();
  if (!readable || !settings) {
    // The error is read from the side that failed: when `readable` holds a value, it is `settings`
    // that carries the error.
    ZAV_LOG_WARN(kLogTarget, "updates are off: the settings cannot be read: {}",
                 error_text(!readable ? readable.error() : settings.error()));
    return false;
  }
  if (!*readable) {
    ZAV_LOG_WARN(kLogTarget, "updates are off: the stored settings cannot be read");
    return false;
  }
  return settings->autoUpdate;
}

// Sends "downloading" when more than half a second has passed since the last report.
struct ProgressReports {
  App app;
  std::string version;
  // Starts at construction, so a download that ends within 500 ms reports no progress at all.
  // After that, a call 500 ms after the last report is dropped and one at 501 ms is sent.
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  void operator()(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last <= kProgressEvery) return;
    last = now;
    store_update_status(app, UpdateDownloading{version, downloaded, total});
  }
};

Task<UpdateStatus> check_locked(App app, std::shared_ptr<Updates> updates) {
  store_update_status(app, UpdateChecking{});
  // Read once, before the request, so "up_to_date" and "failed" carry the time the check began,
  // even when the failure comes at the end of a long download.
  const std::int64_t checked_at = unix_now();
  const auto& http = updates->config.http_executor;
  auto made = platform::Updater::create(http ? http() : app.executor(), updates->config.updater);
  if (!made) co_return set_update_failed(app, checked_at, error_text(made.error()));
  std::shared_ptr<platform::Updater> updater = *made;

  auto offer = co_await updater->check(updates->config.running_version);
  if (!offer) co_return set_update_failed(app, checked_at, error_text(offer.error()));
  // Two layers: the outer result says whether the check worked, the inner optional whether it
  // found an update.
  if (!*offer) {
    UpdateStatus done = UpdateUpToDate{checked_at};
    store_update_status(app, done);
    co_return done;
  }
  const platform::UpdateOffer found = **offer;
  // Tested before the download, so a folder that cannot be written ends the check without fetching
  // the file first.
  if (auto writable = platform::check_update_folder(updates->config.program); !writable)
    co_return set_update_failed(app, checked_at, error_text(writable.error()));
  auto data_dir = app.data_dir();
  if (!data_dir) co_return set_update_failed(app, checked_at, error_text(data_dir.error()));

  ZAV_LOG_INFO(kLogTarget, "update {} found; downloading in the background", found.version);
  platform::UpdateProgress progress = ProgressReports{app, found.version};
  auto staged = co_await updater->download(found, *data_dir, std::move(progress));
  if (!staged) co_return set_update_failed(app, checked_at, error_text(staged.error()));
  ZAV_LOG_INFO(kLogTarget, "update {} downloaded and verified", found.version);
  {
    std::lock_guard lock(updates->staged_mutex);
    // The installer takes its input from this slot and not from an argument, so it has to be
    // filled before the blocking call.
    updates->staged = std::move(*staged);
  }
  auto install = [app] { return install_staged_update(app, false); };
  const bool installed = co_await run_blocking(install);
  if (!installed)
    co_return set_update_failed(
        app, checked_at,
        fmt::format("ZAV Courier {} was downloaded but could not be installed; see the log", found.version));
  UpdateStatus done = UpdateInstalled{found.version, found.notes};
  store_update_status(app, done);
  co_return done;
}

}  // namespace

UpdateStatus current_update_status(const App& app) {
  auto updates = app.try_state<Updates>();
  if (!updates) return UpdateOff{};
  std::lock_guard lock(updates->status_mutex);
  return updates->status;
}

void store_update_status(const App& app, UpdateStatus status) {
  auto updates = app.try_state<Updates>();
  if (!updates) return;
  {
    // The lock ends before the emit, because current_update_status takes the same non-recursive
    // mutex.
    std::lock_guard lock(updates->status_mutex);
    updates->status = status;
  }
  (void)app.emit("update-status", json::write(status));
}

UpdateStatus set_update_failed(const App& app, std::int64_t checked_at, std::string message) {
  ZAV_LOG_WARN(kLogTarget, "update check failed: {}", message);
  // The message is moved from here on, so it has to be logged first.
  UpdateStatus failed = UpdateFailed{std::move(message), checked_at};
  store_update_status(app, failed);
  return failed;
}

Task<UpdateStatus> run_update_check(App app) {
  auto updates = app.try_state<Updates>();
  if (!updates) co_return UpdateStatus(UpdateOff{});
  auto gate = updates->check_gate.try_lock();
  if (!gate) co_return current_update_status(app);
  // Read only once the gate is held: a check that ended just before may have stored "installed",
  // and an earlier read could miss that and download again.
  const UpdateStatus now = current_update_status(app);
  if (std::holds_alternative<UpdateInstalled>(now)) co_return now;
  co_return co_await check_locked(app, updates);
}

Task<void> run_update_task(App app) {
  auto updates = app.try_state<Updates>();
  if (!updates) co_return;
  if (!co_await sleep_for(updates->config.first_wait)) co_return;
  for (;;) {
    if (updates_wanted(app))
      co_await run_update_check(app);
    else
      store_update_status(app, UpdateOff{});
    // The wait starts when the check has ended: with an hour's interval, a check of ten minutes
    // puts the next one 70 minutes after its start.
    if (!co_await sleep_for(updates->config.interval)) co_return;
  }
}

}  // namespace zav::desktop
