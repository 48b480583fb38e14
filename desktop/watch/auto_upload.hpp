// The upload task of one watch rule. The rule's FolderWatcher calls `watch_event_filter` on its own
// thread, which only forwards changed paths into an unbounded channel; `auto_upload_task` gathers
// them until the folder has been quiet for kAutoUploadQuiet, then checks each file (a regular file,
// below the root, not excluded) and queues one upload per file through the engine ("overwrite",
// priority 1). The task ends when the channel closes (the watcher was dropped); what it gathered
// and had not queued yet is dropped with it.
//  - A file whose last change is more recent than the quiet time (still being written) waits for a
//    later flush, so no half-written file is uploaded as whole.
//  - A path whose earlier upload from this task has not finished is not queued a second time; once
//    that upload has ended the file is queued again if it changed since it was queued.
//  - A lost-events report of the watcher makes the task look again at every file below the root
//    changed after the time the report names.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/async/channel.hpp"
#include "core/async/task.hpp"
#include "core/store/settings.hpp"
#include "core/text/glob.hpp"
#include "platform/folder_watcher.hpp"

namespace zav::desktop {

struct AppState;

inline constexpr std::chrono::milliseconds kAutoUploadQuiet{700};

// A changed path, or (rescan) a request to look at every file changed after `since` (ns, realtime).
struct ChangedPath {
  std::string path;
  bool rescan = false;
  std::int64_t since = 0;
};

// Created and modified paths go into the channel, a lost-events error as a rescan; everything else
// (removals, other errors) is dropped, as is what a closed channel refuses.
void watch_event_filter(platform::WatchEvent event, UnboundedSender<ChangedPath>& to);

Task<void> auto_upload_task(std::shared_ptr<AppState> state, WatchRule rule, std::vector<NameRegex> excludes,
                            ChannelReceiver<ChangedPath> changes);

}  // namespace zav::desktop
