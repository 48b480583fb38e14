// The progress reporter: while a job's data moves, a task of its own samples the shared counter
// of bytes in the staged file twice a second, publishes a "progress" sample with a smoothed speed
// each time and saves `bytes_done` to the store every fourth time (every 2 s).
//
// Threads: the reporter runs on the runtime's workers and shares only the atomic counter with the
// copy; the sink is called from the reporter's task. Lifetime: `ProgressReporter::stop` cancels the
// reporter and waits until its task has ended, so nothing is published or saved after stop
// returns; the sink must outlive that. Errors: a failed save is ignored.
#pragma once

#include "core/async/runtime.hpp"
#include "core/error.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zav {

// One "progress" engine event.
struct ProgressSample {
  std::string id;
  std::uint64_t bytes_done = 0;
  std::optional<std::uint64_t> bytes_total;
  double speed_bps = 0.0;
  bool operator==(const ProgressSample&) const = default;
};

// Where progress goes: the engine's event channel and its store.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // Sends the "progress" event; never waits, never fails (no listener: dropped).
  virtual void publish_progress(const ProgressSample& sample) = 0;
  // Store::set_job_progress: bytes_done and bytes_total without a version change.
  virtual Status save_progress(const std::string& job_id, std::uint64_t bytes_done,
                               std::optional<std::uint64_t> bytes_total) = 0;
};

using ProgressCounter = std::atomic<std::uint64_t>;

// The speed estimate: the first sample's speed as measured, then 0.7 × old + 0.3 × new.
class SpeedMeter {
 public:
  explicit SpeedMeter(std::uint64_t start_bytes) : last_bytes_(start_bytes) {}
  // A sample of `bytes` after `elapsed_seconds` (at least 0.001 s counts) since the last one;
  // a counter that went down counts as no progress. Answers the new speed in bytes per second.
  double sample(std::uint64_t bytes, double elapsed_seconds);
  double speed() const { return speed_; }

 private:
  std::uint64_t last_bytes_;
  double speed_ = 0.0;
};

inline constexpr std::chrono::milliseconds kProgressInterval{500};
inline constexpr std::uint32_t kProgressSaveEvery = 4;

class ProgressReporter {
 public:
  ProgressReporter(ProgressReporter&&) noexcept;
  ProgressReporter& operator=(ProgressReporter&&) noexcept;
  ~ProgressReporter();  // cancels (without waiting) if stop was not awaited

  // Ends the reporter and waits until its task has finished.
  Task<void> stop();

  struct State;  // opaque; shared by the handle and the task

 private:
  friend ProgressReporter spawn_progress_reporter(asio::any_io_executor, ProgressSink&, std::string,
                                                  std::shared_ptr<ProgressCounter>, std::uint64_t,
                                                  std::chrono::milliseconds);
  explicit ProgressReporter(std::shared_ptr<State> s);
  std::shared_ptr<State> s_;
};

// Starts the reporter for one attempt: `counter` holds the bytes in the staged file (starting at
// the resume offset), `total` the source size.
ProgressReporter spawn_progress_reporter(asio::any_io_executor executor, ProgressSink& sink,
                                         std::string job_id, std::shared_ptr<ProgressCounter> counter,
                                         std::uint64_t total,
                                         std::chrono::milliseconds interval = kProgressInterval);

}  // namespace zav
