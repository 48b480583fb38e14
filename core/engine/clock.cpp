/*
 * Answers wall time, steady time and the local zone's offset from the operating system, through
 * one shared instance built on first use.
 */
#include "core/engine/clock.hpp"

#include "core/paths.hpp"

#include <ctime>

namespace zav {

namespace {

class SystemClock final : public EngineClock {
 public:
  std::int64_t unix_now() const override { return zav::unix_now(); }
  Instant steady_now() const override { return std::chrono::steady_clock::now(); }
  std::int64_t local_offset_seconds(std::int64_t unix_seconds) const override {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    // A time that cannot be converted counts as UTC.
    if (localtime_r(&t, &local) == nullptr) return 0;
    return local.tm_gmtoff;
  }
};

}  // namespace

std::shared_ptr<const EngineClock> system_clock() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace zav
