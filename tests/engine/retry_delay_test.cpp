/*
 * Pins the wait before a retry, in whole seconds, by passing retry_wait_seconds a picker that
 * answers one end of the range it is offered. That range runs from half a ceiling up to the
 * ceiling, which doubles per attempt until it reaches 120 s. The last test draws with random_pick
 * instead.
 */
#include "core/engine/retry_delay.hpp"

#include <gtest/gtest.h>

namespace zav {
namespace {

using std::chrono::milliseconds;

const PickFn kLowest = [](std::uint64_t lo, std::uint64_t) { return lo; };
const PickFn kHighest = [](std::uint64_t, std::uint64_t hi) { return hi; };

struct Case {
  std::uint32_t attempts;
  std::int64_t shortest, longest;
};

TEST(RetryDelay, GrowsAndStaysWithinTwoMinutes) {
  // Base 2 s: attempt 6 gives 2 * 2^5 = 64, so 32 to 64; attempt 7 would give 128, is cut to 120,
  // so 60 to 120. UINT32_MAX must not overflow into a short wait.
  const Case cases[] = {{0, 1, 2},    {1, 1, 2},     {2, 2, 4},       {3, 4, 8},
                        {4, 8, 16},   {5, 16, 32},   {6, 32, 64},     {7, 60, 120},
                        {8, 60, 120}, {21, 60, 120}, {1000, 60, 120}, {UINT32_MAX, 60, 120}};
  for (const auto& c : cases) {
    EXPECT_EQ(retry_wait_seconds(c.attempts, milliseconds(2000), kLowest), c.shortest) << c.attempts;
    EXPECT_EQ(retry_wait_seconds(c.attempts, milliseconds(2000), kHighest), c.longest) << c.attempts;
  }
}

TEST(RetryDelay, PicksOverTheUpperHalfInMilliseconds) {
  std::uint64_t seen_lo = 0, seen_hi = 0;
  retry_wait_seconds(3, milliseconds(2000), [&](std::uint64_t lo, std::uint64_t hi) {
    seen_lo = lo;
    seen_hi = hi;
    return lo;
  });
  EXPECT_EQ(seen_lo, 4000u);
  EXPECT_EQ(seen_hi, 8000u);
}

TEST(RetryDelay, NoBaseStillWaitsOneSecond) {
  EXPECT_EQ(retry_wait_seconds(1, milliseconds(0), kHighest), 1);
  EXPECT_EQ(retry_wait_seconds(1, milliseconds(300), kHighest), 1);  // 0.3 s rounds down, at least 1
}

TEST(RetryDelay, TheRandomPickStaysInItsRange) {
  for (int i = 0; i < 1000; ++i) {
    const auto w = retry_wait_seconds(2, milliseconds(2000), random_pick);
    EXPECT_GE(w, 2);
    EXPECT_LE(w, 4);
  }
}

}  // namespace
}  // namespace zav
