// The organisation tasks' time: the monotonic clock and pauses behind one small interface, so that
// the presence pace, the live link's back-off and the age of cached site credentials can be tested
// with time a test moves by hand. Threads: every member may be called from any thread.
#pragma once

#include <chrono>
#include <memory>

#include "core/async/cancel.hpp"
#include "core/async/timeout.hpp"
#include "core/error.hpp"

namespace zav::desktop {

class OrgClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~OrgClock() = default;
  virtual Instant now() const = 0;
  // Pauses for `d`; CoreError::cancelled() as soon as `token` is (or becomes) cancelled.
  virtual Task<Status> sleep(Duration d, CancellationToken token) const = 0;
};

// The computer's steady clock and timers.
std::shared_ptr<const OrgClock> system_org_clock();

}  // namespace zav::desktop
