/*
 * Implements the clock interface with the steady clock and the runtime's cancellable sleep, handed
 * out as one shared, stateless object.
 */
#include "desktop/org/org_clock.hpp"

namespace zav::desktop {
namespace {

class SystemOrgClock final : public OrgClock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  Task<Status> sleep(Duration d, CancellationToken token) const override {
    co_return co_await sleep_for(d, std::move(token));
  }
};

}  // namespace

std::shared_ptr<const OrgClock> system_org_clock() {
  // Built on the first call; C++ makes this initialisation thread-safe.
  static const auto clock = std::make_shared<const SystemOrgClock>();
  return clock;
}

}  // namespace zav::desktop
