// The shared state objects that start-up registers before the window opens, one per type, each with
// its starting value and its own lock. Their contents belong to the subsystems that use them (the
// updater, the editor window, media previews, searches, folder watchers, scheduled jobs, terminals);
// each starts here as the empty value that subsystem begins with, and grows with its commands.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/mutex.hpp"
#include "core/fs/terminal.hpp"
#include "desktop/updates/updates_state.hpp"

namespace zav::desktop {

// The updater's state (Updates) is desktop/updates/updates_state.hpp.

// Targets waiting for the editor window to open.
struct EditorQueue {
  std::mutex mutex;
  std::vector<std::string> targets;
};

// File sizes remembered for media previews.
struct SizeCache {
  std::mutex mutex;
  std::map<std::string, std::uint64_t, std::less<>> sizes;
};

// The local media server: none started.
struct HttpServer {
  AsyncMutex mutex;
  bool running = false;
};

// Running searches, by id.
struct Searches {
  std::mutex mutex;
  std::set<std::string, std::less<>> ids;
};

// The running folder watchers.
struct Watchers {
  std::mutex mutex;
  std::vector<std::string> folders;
};

// Ids of the scheduled jobs in progress.
struct Running {
  std::mutex mutex;
  std::set<std::string, std::less<>> ids;
};

// Open terminal sessions: the input of each shell, by terminal id. Dropping an entry closes that
// shell's input, which ends the session.
struct Terminals {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<TerminalInputSender>, std::less<>> inputs;
};

}  // namespace zav::desktop
