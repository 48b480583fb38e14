/*
 * Checks how transfer byte counts become a smoothed speed, and how a background reporter samples a
 * shared counter and feeds a sink. The meter tests pass elapsed seconds in directly, so their
 * results don't depend on real time. The reporter tests run on a task runtime with a sink that
 * records each call under a mutex. They read the recorded vectors without the lock, which relies
 * on stop() having been awaited first.
 */
#include "core/engine/progress.hpp"

#include "core/async/timeout.hpp"
#include "tests/support/task_runner.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace zav {
namespace {

using namespace std::chrono_literals;

TEST(SpeedMeterTest, FirstSampleAsMeasuredThenSmoothed) {
  SpeedMeter m(0);
  EXPECT_DOUBLE_EQ(m.sample(1000000, 0.5), 2000000.0);
  EXPECT_DOUBLE_EQ(m.sample(1500000, 0.5), 0.7 * 2000000.0 + 0.3 * 1000000.0);  // 1700000
}

TEST(SpeedMeterTest, StalledTransferShrinksByThirtyPercentPerTick) {
  SpeedMeter m(0);
  m.sample(1000, 1.0);
  double expected = 1000.0;
  for (int i = 0; i < 5; ++i) {
    expected *= 0.7;
    // No new bytes means a fresh rate of 0, so only the 0.7 share of the old speed remains: 1000,
    // 700, 490 and so on.
    EXPECT_DOUBLE_EQ(m.sample(1000, 0.5), expected);
  }
}

TEST(SpeedMeterTest, ResumedTransferCountsOnlyNewBytes) {
  SpeedMeter m(40ull << 20);
  // 500 new bytes in 0.5 s give 1000; counting the 40 MiB already there would give about 84
  // million.
  EXPECT_DOUBLE_EQ(m.sample((40ull << 20) + 500, 0.5), 1000.0);
}

TEST(SpeedMeterTest, TinyElapsedAndFallingCounter) {
  SpeedMeter m(0);
  EXPECT_DOUBLE_EQ(m.sample(10, 0.0), 10000.0);  // at least 1 ms counts
  SpeedMeter n(100);
  EXPECT_DOUBLE_EQ(n.sample(50, 0.5), 0.0);  // a counter that went down moved nothing
}

class RecordingSink final : public ProgressSink {
 public:
  void publish_progress(const ProgressSample& s) override {
    std::lock_guard lock(mu);
    samples.push_back(s);
  }
  Status save_progress(const std::string& id, std::uint64_t done,
                       std::optional<std::uint64_t> total) override {
    std::lock_guard lock(mu);
    saves.push_back({id, done, total, 0.0});
    // Failing each save shows that an error neither ends the reporter nor holds back later
    // samples.
    return fail(CoreError::database("the reporter ignores this"));
  }
  std::size_t count() {
    std::lock_guard lock(mu);
    return samples.size();
  }
  std::mutex mu;
  std::vector<ProgressSample> samples;
  std::vector<ProgressSample> saves;
};

TEST(ProgressReporterTest, PublishesEveryTickSavesEveryFourthAndStopsCleanly) {
  test::TaskRunner tasks;
  RecordingSink sink;
  auto counter = std::make_shared<ProgressCounter>(40);
  auto reporter = spawn_progress_reporter(tasks.runtime().executor(), sink, "job-1", counter, 1000, 2ms);
  tasks.run([&]() -> Task<void> {
    while (sink.count() < 9) {
      counter->fetch_add(10);
      (void)co_await sleep_for(1ms);
    }
    co_await reporter.stop();
  }());
  const auto after_stop = sink.count();
  tasks.run([]() -> Task<void> { (void)co_await sleep_for(20ms); }());
  EXPECT_EQ(sink.count(), after_stop);  // nothing after stop
  ASSERT_GE(after_stop, 9u);
  for (std::size_t i = 0; i < after_stop; ++i) {
    EXPECT_EQ(sink.samples[i].id, "job-1");
    EXPECT_EQ(sink.samples[i].bytes_total, 1000u);
    EXPECT_GE(sink.samples[i].bytes_done, 40u);
    if (i > 0) {
      EXPECT_GE(sink.samples[i].bytes_done, sink.samples[i - 1].bytes_done);
    }
  }
  // Integer division drops an unfinished group: with a save every 4 ticks, 9 samples give 2 saves,
  // so stopping adds no extra one.
  EXPECT_EQ(sink.saves.size(), after_stop / kProgressSaveEvery);
  // With the same 4, saves 0 and 1 must match samples 3 and 7.
  for (std::size_t k = 0; k < sink.saves.size(); ++k)
    EXPECT_EQ(sink.saves[k].bytes_done, sink.samples[(k + 1) * kProgressSaveEvery - 1].bytes_done);
}

TEST(ProgressReporterTest, StopBeforeTheFirstTickSendsNothing) {
  test::TaskRunner tasks;
  RecordingSink sink;
  // No interval is passed here, so the default must outlast the short time until stop() runs.
  auto reporter =
      spawn_progress_reporter(tasks.runtime().executor(), sink, "j", std::make_shared<ProgressCounter>(0), 5);
  tasks.run(reporter.stop());
  EXPECT_EQ(sink.count(), 0u);
  EXPECT_TRUE(sink.saves.empty());
}

}  // namespace
}  // namespace zav
