// The engine's two clocks behind one small interface, so that back-off, the retry wake-up and the
// pool's idle limit can be tested with a clock the test moves by hand. Wall time is whole Unix
// seconds (UTC), as the rows keep it; the steady clock measures durations and idle time.
// Threads: implementations answer from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace zav {

class EngineClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~EngineClock() = default;
  virtual std::int64_t unix_now() const = 0;
  virtual Instant steady_now() const = 0;
  // Seconds east of UTC of this computer's local time at `unix_seconds` (the bandwidth window).
  virtual std::int64_t local_offset_seconds(std::int64_t unix_seconds) const = 0;
};

// The computer's own clocks and time zone.
std::shared_ptr<const EngineClock> system_clock();

}  // namespace zav
