// The scheduler task part of the Engine: one task per engine that, pass by pass, puts due retries
// back into the queue, sets the bandwidth limiters, starts the jobs the scheduler's view
// (scheduler.hpp) says can start, and closes idle pooled connections. A pass reads nothing from the
// store but the settings' copy in memory, so a pass costs the same however long the queue. A
// runner whose file is done starts the jobs its slots let start itself (start_freed), without a
// pass.
// Threads: start_freed and running from any thread; pass and run on the task only.
#pragma once

#include "core/async/task.hpp"
#include "core/store/settings.hpp"

#include <atomic>
#include <cstdint>

namespace zav {

class Engine;

class SchedulerTask {
 public:
  explicit SchedulerTask(Engine& engine) : engine_(engine) {}

  // One pass; answers whether the task should go on.
  Task<bool> pass();
  // The task's body; ends when the engine shuts down.
  Task<void> run();
  // Marks the task as running, before it is spawned.
  void mark_started() { running_ = true; }
  // True from start until the task has ended after shut-down.
  bool running() const { return running_.load(); }
  // After a runner gave back its slots: the jobs they let start are started here and now, without
  // a pass (its wake-up, its look at other connections' commits under the store's lock, its timer
  // set again), which a small file's end cost every time. What else a pass does (due retries, the
  // bandwidth window, other processes' rows, stale connections) waits for the next pass, at least
  // once a second, or for a wake-up.
  void start_freed();

 private:
  Task<void> wake_due_retries(std::int64_t now);
  void apply_bandwidth_window(const Settings& settings, std::int64_t now);
  // Spawns a runner for each job the scheduler's view lets start now.
  void start_chosen(const Settings& settings, std::int64_t now);

  Engine& engine_;
  std::atomic<bool> running_{false};
  std::uint64_t seen_outside_ = 0;  // the task's own: Store::outside_changes last seen
};

}  // namespace zav
