// The background site-list synchronisation: a first run some seconds after set-up, then one run
// every period after the end of the previous one. A pass is skipped silently while `siteSync` is
// off, the settings cannot be read or no passphrase is stored; a failed run is logged as a warning
// ("site sync: {error}"); a run that saved or removed sites here tells the page ("sites-changed").
// Threads: one task on the runtime for the life of the application; it ends only when its sleep
// is cancelled (the runtime stopping).
#pragma once

#include <chrono>

#include "core/async/task.hpp"
#include "desktop/app/app.hpp"

namespace zav::desktop {

struct SiteSyncPace {
  std::chrono::steady_clock::duration first = std::chrono::seconds(10);
  std::chrono::steady_clock::duration between = std::chrono::seconds(900);
};

Task<void> site_sync_task(App app, SiteSyncPace pace = {});

}  // namespace zav::desktop
