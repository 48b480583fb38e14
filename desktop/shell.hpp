// The program's start-up and its life: run() installs logging (the level filter from ZAV_LOG, "info"
// when unset, not UTF-8 or not parsing; the log store, then the console, which has no colours when
// NO_COLOR is non-empty), builds the configuration on a thread with an 8 MiB stack, registers the
// shared states, the "zavmedia" scheme, the window-event handlers and the command table, opens the
// main window, runs the set-up step, then the event loop until the last window is gone or the
// program asks to exit. When the loop ends a staged update is installed (desktop/updates) and the
// process ends with the loop's exit code, or, after App::restart, runs the program file again with
// the same arguments (in the same process, so whatever started it keeps waiting on it).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/updater_config.hpp"

namespace zav::desktop {

struct ShellOptions {
  // Check that the page's round trip works, then exit: 0 when the page shows the answer of
  // app_info with this program's version, 1 otherwise (also after 60 s without an outcome).
  bool self_check = false;
  // Let WebKit's WebDriver drive the views (only zav-courier-automation, a test build, sets it).
  bool automation = false;
  // The arguments the program was started with (argv[0] first), for a restart.
  std::vector<std::string> argv;
  // Test builds under automation only: the update address, key and CA of the test's own server.
  std::optional<platform::UpdaterConfig> test_updater;
};

// Returns the program's exit code: the loop's, or 101 when the window layer cannot start; a failing
// set-up step ends the process at once with 101 ("Failed to setup app: …" on standard error).
int run(const ShellOptions& options);

}  // namespace zav::desktop
