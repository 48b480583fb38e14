// The shared state objects that start-up registers before the window opens, one per type, each with
// its starting value and its own lock. Their contents belong to the subsystems that use them (the
// updater, the editor window, media previews, searches, folder watchers, scheduled jobs, terminals);
// each starts here as the empty value that subsystem begins with, and grows with its commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/cancel.hpp"
#include "core/async/mutex.hpp"
#include "core/io/terminal.hpp"
#include "core/json/value.hpp"
#include "desktop/updates/updates_state.hpp"
#include "platform/folder_watcher.hpp"

namespace zav::desktop {

// The updater's state (Updates) is desktop/updates/updates_state.hpp.

// Targets waiting for the editor window to open, kept exactly as the page sent them
// (desktop/editor_window/editor_window.hpp).
struct EditorQueue {
  std::mutex mutex;
  std::vector<json::Value> targets;
};

// File sizes remembered for media previews, by decoded media key (rules: desktop/media/media_response.hpp).
struct SizeCache {
  struct Entry {
    std::uint64_t size = 0;
    std::chrono::steady_clock::time_point stored;
  };
  std::mutex mutex;
  std::map<std::string, Entry, std::less<>> sizes;
};

// The local media server: its base address once started (desktop/media/media_server.hpp).
struct HttpServer {
  AsyncMutex mutex;
  std::optional<std::string> base;
};

// Running searches: id → the token that stops the search. Lock `mutex` for one insert, lookup or
// removal only.
struct Searches {
  std::mutex mutex;
  std::map<std::string, CancellationToken, std::less<>> tokens;
};

// The active folder watchers, one per started watch rule; dropping one ends its rule's upload task.
// Lock `mutex` for the whole of a restart (desktop/watch/watchers.hpp).
struct Watchers {
  std::mutex mutex;
  std::vector<std::unique_ptr<platform::FolderWatcher>> active;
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
