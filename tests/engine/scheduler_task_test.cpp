// The scheduler's limits and wake-ups, on a started engine whose file bodies the test holds.
#include "tests/engine/engine_fixture.hpp"

#include "core/engine/throttle.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zav::test {
namespace {

using S = JobState;
using namespace std::chrono_literals;

// Each test sets its limits and rows first and then starts the engine, so the first pass already
// sees the whole queue.
class Scheduler : public EngineTest {
 protected:
  void SetUp() override {
    for (auto id : {"X", "Y", "Z", "X-dest", "Y-dest"})
      add_site(id);
    // A held body keeps its job running and its slots taken. Without the hold, jobs would finish
    // at once and the started count would climb past the limit under test.
    body_->set_hold(true);
  }
  // No more than `n` bodies start, judged after the scheduler has had a few passes.
  void expect_running(int n) {
    // Waits for at least `n`, then pauses so that one start too many has time to show. started()
    // also counts finished bodies, so it equals running_count() only while no body has ended: call
    // this before answering one. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(eventually([&] { return body_->started() >= n; })) << body_->started();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(body_->started(), n);
    EXPECT_EQ(engine_->running_count(), static_cast<std::size_t>(n));
  }
  // Jobs started in one pass run side by side: which body begins first is not fixed.
  std::vector<std::string> sorted_order() const {
    auto order = body_->order();
    std::sort(order.begin(), order.end());
    return order;
  }
};

TEST_F(Scheduler, MaxConcurrentHoldsTheRestBack) {
  save_settings([](Settings& s) { s.maxConcurrent = 2; });
  insert(file_job("a", "X"));
  insert(file_job("b", "Y"));
  insert(file_job("c", "Z"));
  start_engine();
  expect_running(2);
  EXPECT_EQ(sorted_order(), (std::vector<std::string>{"a", "b"}));
  // Finishing "a" frees one of the two slots while "b" still holds the other; that slot is what
  // lets "c" in.
  body_->answer("a", StepOutcome{StepDone{}});
  body_->set_hold(false);
  ASSERT_TRUE(state_becomes("c", S::Completed));
  EXPECT_EQ(body_->order().back(), "c");
}

TEST_F(Scheduler, MaxPerServerSkipsToAnotherSite) {
  save_settings([](Settings& s) { s.maxPerServer = 1; });
  // "A" takes the single slot of X, so "B" is passed over despite its higher priority and "C"
  // starts on Y.
  insert(file_job("A", "X", Direction::Download, 5));
  insert(file_job("B", "X", Direction::Download, 4));
  insert(file_job("C", "Y", Direction::Download, 1));
  start_engine();
  expect_running(2);
  auto order = body_->order();
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(job("B").state, S::Queued);
}

TEST_F(Scheduler, ACopyCountsAgainstBothSites) {
  save_settings([](Settings& s) { s.maxPerServer = 1; });
  // At priority 9 the copy is chosen first and fills the one slot of X and of Y, so "of-y" has
  // nowhere to run although it is a different job on the destination site.
  auto copy = file_job("copy", "X", Direction::Copy, 9);
  copy.dest_profile_id = "Y";
  insert(copy);
  insert(file_job("of-y", "Y", Direction::Download, 1));
  start_engine();
  expect_running(1);
  EXPECT_EQ(body_->order(), (std::vector<std::string>{"copy"}));
}

TEST_F(Scheduler, TwoJobsWritingOneFileNeverRunTogether) {
  auto first = file_job("first", "X", Direction::Upload, 2);
  auto second = file_job("second", "Y", Direction::Upload, 1);
  // Same site and same remote path make one file for two uploads. "other" has the lowest priority
  // and still runs on X, which shows that the file, not the site's limit, holds "second" back.
  second.profile_id = "X";  // same site
  second.remote_path = first.remote_path;
  auto other = file_job("other", "X", Direction::Upload, 0);
  insert(first);
  insert(second);
  insert(other);
  start_engine();
  expect_running(2);
  EXPECT_EQ(sorted_order(), (std::vector<std::string>{"first", "other"}));
  body_->set_hold(false);
  ASSERT_TRUE(state_becomes("second", S::Completed));
  EXPECT_EQ(body_->order().back(), "second");
}

TEST_F(Scheduler, DueRetriesGoBackToTheQueue) {
  auto later = file_job("later", "X");
  later.state = S::RetryWait;
  later.next_attempt_at = clock_->unix_now() + 30;
  later.attempts = 2;
  later.error = "connection error: x";
  auto due = file_job("due", "Y");
  due.state = S::RetryWait;
  due.next_attempt_at = clock_->unix_now();
  // next_attempt_at stays unset here, and a wait without a time counts as due now.
  auto no_time = file_job("no-time", "Z");
  no_time.state = S::RetryWait;
  insert(later);
  insert(due);
  insert(no_time);
  start_engine();
  expect_running(2);  // both woken jobs start in the same pass
  EXPECT_EQ(job("later").state, S::RetryWait);
  // Only the test's clock moves; no wake() follows, so the engine has to notice the due retry by
  // itself.
  clock_->advance(30s);
  ASSERT_TRUE(eventually([&] { return body_->started() == 3; }));
  const TransferJob woken = job("later");
  EXPECT_EQ(woken.attempts, 2u);  // attempts and error stay until the job starts
  EXPECT_EQ(woken.state, S::Preparing);
}

TEST_F(Scheduler, BandwidthWindowFollowsTheLocalHour) {
  save_settings([](Settings& s) {
    s.uploadLimitKbps = 100;
    s.downloadLimitKbps = 50;
    // The window wraps past midnight, with its start included and its end not: 22 is limited, 6 is
    // not. 100 becomes 100 * 1024 = 102400 bytes, and outside the window the rate is 0.
    s.limitSchedule = LimitSchedule{22, 6};
  });
  const std::int64_t midnight = 1'700'006'400;  // a whole day in UTC
  struct Case {
    int hour;
    std::uint64_t up, down;
  } cases[] = {{23, 102400, 51200}, {5, 102400, 51200}, {12, 0, 0}, {22, 102400, 51200}, {6, 0, 0}};
  start_engine();
  for (auto c : cases) {
    // Sets UTC so that the local hour is c.hour. For 23 the clock reads 21:00 UTC, outside the
    // window, and for 6 it reads 04:00 UTC, inside it, so reading the hour in UTC would fail both
    // rows.
    clock_->set_unix(midnight + c.hour * 3600 - 7200);
    clock_->set_offset(7200);  // two hours east of UTC
    engine_->wake();
    EXPECT_TRUE(eventually([&] { return engine_->limiters().upload.rate() == c.up; })) << c.hour;
    EXPECT_TRUE(eventually([&] { return engine_->limiters().download.rate() == c.down; })) << c.hour;
  }
  // Equal start and end mean the whole day. The loop ended on hour 6 with rate 0, so the 102400
  // awaited below cannot be left over from it.
  save_settings([](Settings& s) { s.limitSchedule = LimitSchedule{8, 8}; });
  clock_->set_unix(midnight + 12 * 3600);
  EXPECT_TRUE(eventually([&] { return engine_->limiters().upload.rate() == 102400; }));
}

TEST_F(Scheduler, NothingStartsAfterShutdown) {
  start_engine();
  engine_->shutdown();
  insert(file_job("late", "X"));
  engine_->wake();
  // Leaves time for a late pass to start the job, since an absence can only be judged after
  // waiting.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(body_->started(), 0);
  EXPECT_EQ(job("late").state, S::Queued);
}

TEST_F(Scheduler, AFullQueueIsNotReadWhileEverySlotIsTaken) {
  save_settings([](Settings& s) {
    s.maxConcurrent = 1;
    s.maxPerServer = 1;
  });
  // Far more queued jobs than one page: they are started in order as slots free up.
  std::vector<TransferJob> many;
  for (int i = 0; i < 600; ++i) {
    // Rising created_at fixes the queue order, and the single slot lets one job run at a time, so
    // the order of bodies can be compared item by item. Sites alternate, Y for even numbers and X
    // for odd.
    auto j = file_job(fmt::format("j{:04}", i), i % 2 ? "X" : "Y");
    j.created_at += i;
    many.push_back(j);
  }
  for (auto& j : many)
    insert(j);
  start_engine();
  expect_running(1);
  body_->set_hold(false);
  ASSERT_TRUE(eventually([&] { return body_->started() == 600; }, 60s));
  auto order = body_->order();
  for (int i = 0; i < 600; ++i)
    EXPECT_EQ(order[i], many[i].id);
}

}  // namespace
}  // namespace zav::test
