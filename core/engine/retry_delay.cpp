/*
 * Doubles the base per failed attempt up to a cap, lets the pick choose within the upper half and
 * rounds down to whole seconds.
 */
#include "core/engine/retry_delay.hpp"

#include <algorithm>
#include <random>

namespace zav {

std::uint64_t random_pick(std::uint64_t lo, std::uint64_t hi) {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::uniform_int_distribution<std::uint64_t>(lo, hi)(gen);
}

std::int64_t retry_wait_seconds(std::uint32_t attempts, std::chrono::milliseconds base, const PickFn& pick) {
  // A base of 5,000 ms and attempts 3 give n = 2 and m = 20,000, so a wait of 10 to 20 seconds.
  // The limit of 20 keeps the shift well inside 64 bits.
  const std::uint32_t n = std::min<std::uint32_t>(attempts == 0 ? 0 : attempts - 1, 20);
  const auto base_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(base.count(), 0));
  const auto cap = static_cast<std::uint64_t>(kMaxRetryDelay.count());
  // base × 2^n saturates at the cap long before it could overflow: compare before shifting.
  const std::uint64_t m = base_ms > (cap >> n) ? cap : std::min(cap, base_ms << n);
  // A base of zero or less ends here, without a pick.
  if (m == 0) return 1;
  const std::uint64_t w = pick(m / 2, m);
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(w / 1000));
}

}  // namespace zav
