// FolderWatcher: a recursive watch of folders on this computer (inotify underneath), reporting the
// full paths of entries that were created, modified, renamed or removed.
//  - Each watcher has one thread of its own, on which it calls the handler; the handler must not
//    block for long (the kernel's queue overflows while nobody reads it).
//  - Folders that appear below a watched root (made there or moved in) are watched as they appear;
//    the entries already inside a folder made there are reported as created, since they may have
//    come before its watch did. A folder moved in reports itself only. A folder renamed inside the
//    tree is looked through again, so a folder made in it just before (looked for under the old
//    name, and gone from there) is watched and its files reported as created too.
//  - Kinds: Created (made here, or moved in from outside the watched tree), Modified (written,
//    closed after writing, attributes; a rename inside the tree reports its old and new path),
//    Removed (deleted, or moved out of the tree), Error.
//  - Error events: a lost-events overflow (`overflow` true; `since` is the wall-clock time in
//    nanoseconds after which changes may have gone unreported; the watcher has already watched every
//    folder it finds below its roots again), or a subfolder that could not be watched.
//  - The system's limit of watches gives CoreError::Io StorageFull "cannot watch {folder}: the
//    system's limit of watched folders is reached"; the sysctl that raises it is logged.
// Threads: watch_recursive may be called from any thread. Destroying the watcher stops the thread;
// no handler call runs or starts after the destructor returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace zav::platform {

struct WatchEvent {
  enum class Kind { Created, Modified, Removed, Error };
  Kind kind = Kind::Modified;
  std::vector<std::string> paths;
  std::optional<CoreError> error;  // Error only
  bool overflow = false;           // Error only
  std::int64_t since = 0;          // overflow only: unreported changes happened after this (ns, realtime)
};

using WatchHandler = std::function<void(WatchEvent)>;

struct FolderWatcherOptions {
  // Adds one watch (inotify_add_watch's contract); replaceable to simulate the system's limits.
  std::function<int(int fd, const char* path, std::uint32_t mask)> add_watch;
};

class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;
  // Watches `root` and every folder below it (links never followed). Fails when the root cannot be
  // watched or the system's limit is reached on the way; the watches made so far stay.
  virtual Status watch_recursive(const std::string& root) = 0;

  // A watcher with its thread started; fails when the system gives no inotify instance.
  static Result<std::unique_ptr<FolderWatcher>> create(WatchHandler handler,
                                                       FolderWatcherOptions options = {});
};

}  // namespace zav::platform
