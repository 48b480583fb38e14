// Numeric settings converted for their consumers, saturating instead of wrapping.
#include <algorithm>
#include <limits>

#include "core/store/settings.hpp"

namespace zav {
namespace {

// 100 years: beyond any useful time-out, and far enough from the clocks' limits that adding it
// to "now" in nanoseconds cannot overflow.
constexpr std::uint64_t kLongestTimeoutSecs = 100ull * 365 * 24 * 3600;
constexpr std::uint64_t kShortestConnectTimeoutSecs = 3;

std::uint64_t kbps_to_bytes(std::uint64_t kbps) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return kbps > max / 1024 ? max : kbps * 1024;
}

}  // namespace

std::chrono::seconds connect_timeout(const Settings& s) {
  std::uint64_t secs = std::clamp(s.connectTimeoutSecs, kShortestConnectTimeoutSecs, kLongestTimeoutSecs);
  return std::chrono::seconds(static_cast<std::int64_t>(secs));
}

std::uint64_t upload_limit_bytes_per_sec(const Settings& s) {
  return kbps_to_bytes(s.uploadLimitKbps);
}
std::uint64_t download_limit_bytes_per_sec(const Settings& s) {
  return kbps_to_bytes(s.downloadLimitKbps);
}

bool limits_apply_at_hour(const Settings& s, unsigned hour) {
  if (!s.limitSchedule) return true;
  unsigned from = s.limitSchedule->fromHour, to = s.limitSchedule->toHour;
  if (from == to) return true;
  if (from < to) return from <= hour && hour < to;
  return hour >= from || hour < to;  // a window across midnight
}

}  // namespace zav
