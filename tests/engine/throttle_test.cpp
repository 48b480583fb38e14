#include "core/engine/throttle.hpp"

#include "core/async/cancel.hpp"
#include "core/async/with_cancel.hpp"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <vector>

namespace zav {
namespace {

using namespace std::chrono_literals;

class FakeClock final : public MonotonicClock {
 public:
  time_point now() const override { return t_; }
  void advance(std::chrono::nanoseconds d) { t_ += d; }

 private:
  time_point t_ = time_point(std::chrono::hours(1));
};

// A bucket at `rate` whose quarter-second capacity has built up.
void fill(Throttle& t, FakeClock& clock, std::uint64_t rate) {
  t.set_rate(rate);
  clock.advance(1s);
}

TEST(ThrottleTest, FullBucketGrantsAQuarterSecondThenWaitsForItToRefill) {
  FakeClock clock;
  Throttle t(clock);
  fill(t, clock, 102400);
  EXPECT_EQ(t.take(65536), (TakeResult{25600, {}}));
  EXPECT_EQ(t.take(65536), (TakeResult{0, 250ms}));
}

TEST(ThrottleTest, WaitsAreClampedBetweenOneMillisecondAndAQuarterSecond) {
  struct Case {
    std::uint64_t rate, n;
    std::chrono::nanoseconds wait;
  };
  const std::vector<Case> cases = {
      {1000000000, 1, 1ms},  // one token needs a nanosecond: at least 1 ms
      {1000, 250, 250ms},    // a quarter second's worth
      {1000, 100, 100ms},    // asks only for 100 bytes
      {10, 65536, 250ms},    // need is capped at the capacity
      {3, 1, 250ms},         // need below one token is raised to one, wait capped
  };
  for (const auto& c : cases) {
    FakeClock clock;
    Throttle t(clock);
    t.set_rate(c.rate);  // empty bucket
    EXPECT_EQ(t.take(c.n), (TakeResult{0, c.wait})) << c.rate << " " << c.n;
  }
}

TEST(ThrottleTest, NewRateEmptiesTheBucketButTheSameRateKeepsIt) {
  FakeClock clock;
  Throttle t(clock);
  fill(t, clock, 4000);
  t.set_rate(4000);
  EXPECT_DOUBLE_EQ(t.tokens(), 0.0);  // refill happens on take
  EXPECT_EQ(t.take(100).granted, 100u);
  t.set_rate(4000);
  EXPECT_EQ(t.take(100).granted, 100u);  // unchanged rate: the bucket kept its tokens
  t.set_rate(8000);
  EXPECT_FALSE(t.take(100).is_grant());
  clock.advance(10ms);  // 80 tokens: the smallest grant at this rate
  EXPECT_EQ(t.take(100).granted, 80u);
}

// A writer asking again right after a grant is not handed the few bytes that built up meanwhile
// (that would be a busy loop of tiny writes): it waits for 10 ms of data at least.
TEST(ThrottleTest, NoCrumbGrants) {
  FakeClock clock;
  Throttle t(clock);
  fill(t, clock, 8u << 20);
  while (t.take(65536).is_grant()) {
  }
  clock.advance(2us);  // 16 more tokens
  const TakeResult r = t.take(65536);
  EXPECT_FALSE(r.is_grant());
  EXPECT_GT(r.wait, 7ms);
  clock.advance(r.wait);
  EXPECT_GE(t.take(65536).granted, 65536u * 99 / 100);
}

TEST(ThrottleTest, RateZeroGrantsEverythingAtOnce) {
  FakeClock clock;
  Throttle t(clock);
  EXPECT_EQ(t.take(1u << 30), (TakeResult{1u << 30, {}}));
  t.set_rate(100);
  t.set_rate(0);
  EXPECT_EQ(t.take(5'000'000), (TakeResult{5'000'000, {}}));
}

TEST(ThrottleTest, ClockGoingBackwardsAddsNothing) {
  FakeClock clock;
  Throttle t(clock);
  fill(t, clock, 1000);
  EXPECT_EQ(t.take(1000).granted, 250u);
  clock.advance(-10s);
  EXPECT_FALSE(t.take(1).is_grant());
}

// A writer that asks, sleeps as told and asks again holds the rate over simulated time.
TEST(ThrottleTest, HoldsTheRateOverTenSimulatedSeconds) {
  for (std::uint64_t rate : {51200ull, 102400ull, 10ull * 1024 * 1024}) {
    FakeClock clock;
    Throttle t(clock);
    t.set_rate(rate);
    const auto start = clock.now();
    std::uint64_t moved = 0;
    while (clock.now() - start < 10s) {
      const TakeResult r = t.take(Throttle::kMaxTake);
      if (r.is_grant()) {
        moved += r.granted;
        clock.advance(20us);  // the write itself takes a little time
      } else {
        clock.advance(r.wait);
      }
    }
    const double seconds = std::chrono::duration<double>(clock.now() - start).count();
    EXPECT_NEAR(static_cast<double>(moved) / seconds, static_cast<double>(rate), 0.05 * rate) << rate;
  }
}

TEST(ThrottleTest, TwoWritersShareOneBucket) {
  FakeClock clock;
  Throttle t(clock);
  t.set_rate(100000);
  std::uint64_t moved[2] = {0, 0};
  std::chrono::nanoseconds ready[2] = {0ns, 0ns};  // when each writer may ask again
  const auto start = clock.now();
  int last = 1;
  while (clock.now() - start < 10s) {
    // The earlier asker goes first; on a tie the one that did not ask last.
    const int who = ready[0] == ready[1] ? 1 - last : (ready[0] < ready[1] ? 0 : 1);
    last = who;
    const auto at = start + ready[who];
    if (at > clock.now()) clock.advance(at - clock.now());
    const TakeResult r = t.take(Throttle::kMaxTake);
    if (r.is_grant()) moved[who] += r.granted;
    ready[who] = clock.now() - start + (r.is_grant() ? 1us : r.wait);
  }
  const double total = static_cast<double>(moved[0] + moved[1]);
  EXPECT_NEAR(total / 10.0, 100000.0, 5000.0);
  EXPECT_GT(moved[0], total / 4);
  EXPECT_GT(moved[1], total / 4);
}

// --- ThrottledSink ---

class CollectingSink final : public ByteSink {
 public:
  explicit CollectingSink(std::size_t accept_at_most = SIZE_MAX) : accept_(accept_at_most) {}
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    if (fail_) co_return fail(CoreError::io_error(IoError{IoKind::BrokenPipe, "broken pipe"}));
    const std::size_t n = std::min(data.size(), accept_);
    written.insert(written.end(), data.begin(), data.begin() + n);
    sizes.push_back(data.size());
    co_return n;
  }
  Task<Status> flush() override {
    ++flushes;
    co_return Status{};
  }
  Task<Status> shutdown() override {
    ++shutdowns;
    co_return Status{};
  }
  void set_failing() { fail_ = true; }
  Bytes written;
  std::vector<std::size_t> sizes;  // what each write was offered
  int flushes = 0, shutdowns = 0;

 private:
  std::size_t accept_;
  bool fail_ = false;
};

class ThrottledSinkTest : public ::testing::Test {
 protected:
  template <class T>
  T run(Task<T> task) {
    return asio::co_spawn(io_.get_executor(), std::move(task), asio::use_future).get();
  }
  void SetUp() override {
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    guard_.reset();
    io_.stop();
    thread_.join();
  }

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_{io_.get_executor()};
  std::thread thread_;
  FakeClock clock_;
};

TEST_F(ThrottledSinkTest, UnlimitedWritesPassWhole) {
  CollectingSink inner;
  Throttle bucket(clock_);
  for (Throttle* b : {static_cast<Throttle*>(nullptr), &bucket}) {
    ThrottledSink sink(inner, b);
    const Bytes data(300000, 7);
    EXPECT_EQ(run(sink.write(data)), Result<std::size_t>(300000));
  }
  EXPECT_EQ(inner.sizes, (std::vector<std::size_t>{300000, 300000}));
}

TEST_F(ThrottledSinkTest, LimitedWriteIsCutToTheGrantAndTheCap) {
  CollectingSink inner;
  Throttle bucket(clock_);
  fill(bucket, clock_, 1'000'000);  // 250000 tokens
  ThrottledSink sink(inner, &bucket);
  const Bytes data(200000, 1);
  EXPECT_EQ(run(sink.write(data)), Result<std::size_t>(65536));
  EXPECT_DOUBLE_EQ(bucket.tokens(), 250000.0 - 65536.0);
}

TEST_F(ThrottledSinkTest, BytesTheInnerSinkDidNotTakeGoBack) {
  CollectingSink inner(1000);
  Throttle bucket(clock_);
  fill(bucket, clock_, 16000);  // 4000 tokens
  ThrottledSink sink(inner, &bucket);
  const Bytes data(4000, 1);
  EXPECT_EQ(run(sink.write(data)), Result<std::size_t>(1000));
  EXPECT_DOUBLE_EQ(bucket.tokens(), 3000.0);
}

TEST_F(ThrottledSinkTest, FailedInnerWriteGivesEverythingBack) {
  CollectingSink inner;
  inner.set_failing();
  Throttle bucket(clock_);
  fill(bucket, clock_, 16000);
  ThrottledSink sink(inner, &bucket);
  const Bytes data(4000, 1);
  EXPECT_FALSE(run(sink.write(data)).has_value());
  EXPECT_DOUBLE_EQ(bucket.tokens(), 4000.0);
}

TEST_F(ThrottledSinkTest, EmptyBucketSleepsThenWrites) {
  CollectingSink inner;
  Throttle bucket;  // real clock: the sink sleeps on a real timer
  bucket.set_rate(100000);
  ThrottledSink sink(inner, &bucket);
  const Bytes data(10, 1);
  EXPECT_TRUE(run(write_all(sink, data)).has_value());
  EXPECT_EQ(inner.written, data);
}

TEST_F(ThrottledSinkTest, NestedWrappersChargeBothBucketsAndRunAtTheLowerRate) {
  FakeClock clock;
  CollectingSink inner;
  Limiters limiters(clock);
  limiters.download.set_rate(400000);  // 100000 tokens
  limiters.upload.set_rate(40000);     // 10000 tokens
  clock.advance(1s);
  ThrottledSink download(inner, &limiters.download);
  ThrottledSink upload(download, &limiters.upload);
  const Bytes data(65536, 1);
  EXPECT_EQ(run(upload.write(data)), Result<std::size_t>(10000));
  EXPECT_DOUBLE_EQ(limiters.upload.tokens(), 0.0);
  EXPECT_DOUBLE_EQ(limiters.download.tokens(), 90000.0);
}

// A writer sleeping for tokens stops at once when its copy is cancelled (pause, cancel, stop).
TEST_F(ThrottledSinkTest, CancelEndsTheWaitForTokens) {
  CollectingSink inner;
  Throttle bucket;
  bucket.set_rate(1);  // one byte per second: every wait is the longest one
  ThrottledSink sink(inner, &bucket);
  CancellationToken cancel;
  const Bytes data(100, 1);
  auto write = [](CancellationToken c, ThrottledSink& s, const Bytes& d) -> Task<Status> {
    co_return co_await with_cancel(c, write_all(s, d));
  };
  auto waiting = asio::co_spawn(io_.get_executor(), write(cancel, sink, data), asio::use_future);
  std::this_thread::sleep_for(5ms);
  cancel.cancel();
  EXPECT_EQ(waiting.get(), Status(fail(CoreError::cancelled())));
  EXPECT_TRUE(inner.written.empty());
}

TEST_F(ThrottledSinkTest, FlushAndShutdownPassThrough) {
  CollectingSink inner;
  Throttle bucket(clock_);
  bucket.set_rate(1);
  ThrottledSink sink(inner, &bucket);
  EXPECT_TRUE(run(sink.flush()).has_value());
  EXPECT_TRUE(run(sink.shutdown()).has_value());
  EXPECT_EQ(inner.flushes, 1);
  EXPECT_EQ(inner.shutdowns, 1);
}

}  // namespace
}  // namespace zav
