// The connections the engine lends jobs: the pool of idle ones and those it opens ahead of a
// folder's children.
#include "tests/engine/engine_fixture.hpp"

#include "tests/support/site_builder.hpp"

#include <algorithm>
#include <future>

namespace zav::test {
namespace {

using namespace std::chrono_literals;

class Pool : public EngineTest {
 protected:
  void SetUp() override {
    site_ = add_site("X");
    start_engine();
  }
  JobConnection take() {
    auto c = run(engine_->acquire_connection("X"));
    EXPECT_TRUE(c.has_value());
    return c ? *c : JobConnection{};
  }
  std::shared_ptr<MemoryFs> site_;
};

TEST_F(Pool, AFreshConnectionIsReused) {
  auto first = take();
  EXPECT_EQ(first.key, "Sftp|X.example|22|me|None");
  run(engine_->release_connection("X", first.key, first.fs, true));
  clock_->advance(5s);
  auto second = take();
  EXPECT_EQ(second.fs, first.fs);
  EXPECT_EQ(connector_->connects("X"), 1);
}

TEST_F(Pool, AStaleOrChangedConnectionIsClosed) {
  auto first = take();
  run(engine_->release_connection("X", first.key, first.fs, true));
  clock_->advance(25s);
  take();
  EXPECT_EQ(connector_->connects("X"), 2);
  EXPECT_TRUE(eventually([&] { return site_->count(FsOp::Close) == 1; }));

  auto other = MemoryFs::make();
  run(engine_->release_connection("X", "Sftp|X.example|2222|me|None", other,
                                  true));  // made before a port change
  take();
  EXPECT_TRUE(eventually([&] { return other->count(FsOp::Close) == 1; }));
  EXPECT_EQ(connector_->connects("X"), 3);
}

TEST_F(Pool, AtMost32IdlePerSiteAndFailuresAreNotPooled) {
  std::vector<std::shared_ptr<MemoryFs>> conns;
  for (int i = 0; i < 33; ++i) {
    conns.push_back(MemoryFs::make());
    run(engine_->release_connection("X", "k", conns.back(), true));
  }
  EXPECT_EQ(engine_->pooled_count("X"), 32u);
  EXPECT_TRUE(eventually([&] { return conns.back()->count(FsOp::Close) == 1; }));
  auto failed = MemoryFs::make();
  run(engine_->release_connection("Y", "k", failed, false));
  EXPECT_TRUE(eventually([&] { return failed->count(FsOp::Close) == 1; }));
  auto unkeyed = MemoryFs::make();
  run(engine_->release_connection("Y", "", unkeyed, true));
  EXPECT_TRUE(eventually([&] { return unkeyed->count(FsOp::Close) == 1; }));
  EXPECT_EQ(engine_->pooled_count("Y"), 0u);
}

TEST_F(Pool, TheSchedulerClosesIdleConnections) {
  auto old_one = MemoryFs::make();
  run(engine_->release_connection("X", "k", old_one, true));
  clock_->advance(10s);
  auto newer = MemoryFs::make();
  run(engine_->release_connection("X", "k", newer, true));
  clock_->advance(15s);  // 25 s and 15 s idle
  EXPECT_TRUE(eventually([&] { return old_one->count(FsOp::Close) == 1; }));
  EXPECT_EQ(newer->count(FsOp::Close), 0u);
  EXPECT_EQ(engine_->pooled_count("X"), 1u);
}

// Connections opened ahead of a folder's children, on a site whose connects wait for the test.
class WarmUp : public Pool {
 protected:
  void SetUp() override {
    Pool::SetUp();
    save_settings([](Settings& s) { s.maxPerServer = 3; });
    connector_->hold("X");
  }
  // Warm-ups for a folder of ten files: two, as the folder's own connection serves one child.
  void warm_up() {
    auto folder = file_job("folder", "X", Direction::Upload);
    folder.is_dir = true;
    engine_->warm_up_connections(folder, 10);
    ASSERT_TRUE(eventually([&] { return connector_->waiting() == 2; }));
  }
  // A job's acquire on a thread of its own; kept here, so that a failed check ends the test with
  // the connects released (TearDown) before anything waits for the job.
  std::shared_future<Result<JobConnection>> acquire(CancellationToken token = {}) {
    pending_.push_back(std::async(std::launch::async, [this, token] {
                         return run(engine_->acquire_connection("X", token));
                       }).share());
    return pending_.back();
  }
  void TearDown() override { connector_->release(); }

  std::vector<std::shared_future<Result<JobConnection>>> pending_;
};

// Jobs without a pooled connection wait for the warm-ups in flight, one each; a further job
// connects itself. A job that gives up leaves its warm-up to the pool.
TEST_F(WarmUp, JobsWaitForTheWarmUpsInFlightAndMayGiveUp) {
  warm_up();
  CancellationToken gives_up;
  auto first = acquire(gives_up);
  auto second = acquire();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(connector_->connects("X"), 2);
  auto third = acquire();
  ASSERT_TRUE(eventually([&] { return connector_->waiting() == 3; }));
  gives_up.cancel();
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  auto cancelled = first.get();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, CoreError::Kind::Cancelled);
  connector_->release();
  EXPECT_TRUE(second.get().has_value());
  EXPECT_TRUE(third.get().has_value());
  EXPECT_TRUE(eventually([&] { return engine_->pooled_count("X") == 1; }));
  EXPECT_EQ(engine_->warming_count("X"), 0u);
  EXPECT_EQ(connector_->connects("X"), 3);
  const auto promptings = connector_->promptings();
  EXPECT_EQ(std::count(promptings.begin(), promptings.end(), SiteConnector::Prompting::Never), 2);
}

// A warm-up that fails wakes a waiting job, which then connects itself.
TEST_F(WarmUp, AFailedWarmUpLetsTheWaitingJobConnectItself) {
  connector_->fail_with("X", CoreError::connection("refused"));
  warm_up();
  auto first = acquire();
  auto second = acquire();
  std::this_thread::sleep_for(50ms);
  connector_->fail_with("X", std::nullopt);
  connector_->release();
  EXPECT_TRUE(first.get().has_value());
  EXPECT_TRUE(second.get().has_value());
  EXPECT_EQ(connector_->connects("X"), 4);
  EXPECT_EQ(engine_->warming_count("X"), 0u);
  EXPECT_EQ(engine_->pooled_count("X"), 0u);
}

// A warm-up that lands after its site was edited is never handed to a job of the new settings.
TEST_F(WarmUp, ALandedWarmUpKeepsTheKeyItWasStartedWith) {
  warm_up();
  auto edited = test::new_site("X").host("X.example").port(2222);
  ASSERT_TRUE(store_->save_profile(edited, clock_->unix_now()).has_value());
  connector_->release();
  ASSERT_TRUE(eventually([&] { return engine_->pooled_count("X") == 2; }));
  auto next = take();
  EXPECT_EQ(next.key, "Sftp|X.example|2222|me|None");
  EXPECT_EQ(connector_->connects("X"), 3);
  EXPECT_TRUE(eventually([&] { return site_->count(FsOp::Close) == 2; }));
}

// Shut-down ends the warm-ups in flight: nothing lands in the pool afterwards.
TEST_F(WarmUp, ShutDownEndsTheWarmUpsInFlight) {
  warm_up();
  engine_->shutdown();
  EXPECT_TRUE(eventually([&] { return connector_->waiting() == 0 && engine_->warming_count("X") == 0; }));
  EXPECT_EQ(engine_->pooled_count("X"), 0u);
  EXPECT_EQ(site_->count(FsOp::Close), 0u);
}

}  // namespace
}  // namespace zav::test
