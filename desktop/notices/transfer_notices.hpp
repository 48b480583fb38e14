// Transfer notices: one desktop notification when a batch of file transfers has ended, if the
// settings' `notify` asks for it. A batch runs from the first job event after the previous batch to
// the moment a file job ends while no job is queued, preparing, active, verifying or waiting to
// retry (paused jobs and conflicts do not keep it open). Short batches without failures say nothing.
// Threads: one task on the runtime owns its batch alone; the store is read through its own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/broadcast.hpp"
#include "core/async/task.hpp"
#include "core/engine/events.hpp"
#include "desktop/app/app.hpp"
#include "platform/notifications.hpp"

namespace zav::desktop {

// "512 bytes", "1.5 KB", "1.0 MB", "2.3 GB" (units of 1024, one decimal).
std::string format_size(std::uint64_t bytes);

struct Notice {
  std::string title, body;
  bool operator==(const Notice&) const = default;
};

// The counts of one batch.
class TransferBatch {
 public:
  using Clock = std::chrono::steady_clock;
  struct Ended {
    std::uint64_t done = 0, failed = 0, bytes = 0;
    std::string last_name;
    bool long_batch = false;  // ten whole seconds or more since it began
  };

  // Counts one event; true when a file job ended, so the caller asks whether the batch is over.
  bool count(const EngineEvent& event, Clock::time_point now);
  // The batch is over: its counts, and the record starts afresh.
  Ended end(Clock::time_point now);

 private:
  std::optional<Clock::time_point> started_;
  Ended counts_;
};

// The notice an ended batch gives, or none (nothing failed and it was short, or nothing ended).
std::optional<Notice> notice_for(const TransferBatch::Ended& batch);

// The task's body: reads the engine's events until the stream closes.
Task<void> notify_transfers_finished(App app, BroadcastReceiver<EngineEvent> receiver,
                                     std::shared_ptr<platform::Notifier> notifier);

}  // namespace zav::desktop
