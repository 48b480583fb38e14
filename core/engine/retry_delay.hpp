// The back-off of a failed job: how long it waits before its next attempt. Pure arithmetic with the
// random pick passed in, so the bounds are testable exactly; `random_pick` is the engine's own pick
// (a per-thread generator seeded from the operating system).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace zav {

// A whole number chosen uniformly from lo..hi, both included (lo <= hi).
using PickFn = std::function<std::uint64_t(std::uint64_t lo, std::uint64_t hi)>;
std::uint64_t random_pick(std::uint64_t lo, std::uint64_t hi);

// The largest delay before the random spread: two minutes.
inline constexpr std::chrono::milliseconds kMaxRetryDelay{120'000};

// The wait in whole seconds (at least 1) after `attempts` failed attempts (the count including the
// one that just failed): base × 2^(attempts − 1), at most two minutes, spread at random over its
// upper half.
std::int64_t retry_wait_seconds(std::uint32_t attempts, std::chrono::milliseconds base, const PickFn& pick);

}  // namespace zav
