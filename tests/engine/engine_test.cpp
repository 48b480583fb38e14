// The engine object: recovery at start, shut-down of the pool, the replaced set, event JSON.
#include "tests/engine/engine_fixture.hpp"

#include "core/engine/events.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

using S = JobState;
using namespace std::chrono_literals;

class EngineObject : public EngineTest {};

TEST_F(EngineObject, StartRecoversInterruptedJobs) {
  for (auto [id, s] : {std::pair{"a1", S::Active},
                       {"a2", S::Active},
                       {"v", S::Verifying},
                       {"p", S::Paused},
                       {"w", S::RetryWait}}) {
    auto j = file_job(id, "X");
    j.state = s;
    j.version = 4;
    j.next_attempt_at = clock_->unix_now() + 600;  // the waiting one stays waiting
    insert(j);
  }
  save_settings([](Settings& s) {
    s.maxConcurrent = 1;
    s.maxPerServer = 1;
  });
  // A saved site, so the one job started again waits in the held body: without it each failed at
  // once ("profile X" not found) and, on a loaded machine, all three had run before they were read.
  add_site("X");
  body_->set_hold(true);
  LogCapture log;
  start_engine();
  const auto infos = log.messages(log::Level::Info);
  ASSERT_FALSE(infos.empty());
  EXPECT_EQ(infos[0], "queue: recovered 3 interrupted transfer(s); they will resume");
  EXPECT_EQ(job("p").state, S::Paused);
  EXPECT_EQ(job("w").state, S::RetryWait);
  int queued = 0;
  for (auto id : {"a1", "a2", "v"}) {
    const auto j = job(id);
    EXPECT_GE(j.version, 5) << id;
    queued += j.state == S::Queued;
  }
  EXPECT_GE(queued, 2);  // one may already have been started again
}

TEST_F(EngineObject, StartWithNothingToRecoverLogsNothing) {
  LogCapture log;
  start_engine();
  for (auto& m : log.messages(log::Level::Info))
    EXPECT_EQ(m.find("recovered"), std::string::npos);
}

TEST_F(EngineObject, ShutDownClosesEveryPooledConnectionOnce) {
  add_site("X");
  start_engine();
  std::vector<std::shared_ptr<MemoryFs>> conns;
  for (int i = 0; i < 5; ++i) {
    conns.push_back(MemoryFs::make());
    run(engine_->release_connection("X", "key", conns.back(), true));
  }
  EXPECT_EQ(engine_->pooled_count("X"), 5u);
  engine_->shutdown();
  engine_->shutdown();
  EXPECT_EQ(engine_->pooled_count("X"), 0u);
  for (auto& c : conns)
    EXPECT_TRUE(eventually([&] { return c->count(FsOp::Close) == 1; }));
  std::this_thread::sleep_for(20ms);
  for (auto& c : conns)
    EXPECT_EQ(c->count(FsOp::Close), 1u);
  // Given back after shut-down began: closed, never pooled.
  auto late = MemoryFs::make();
  run(engine_->release_connection("X", "key", late, true));
  EXPECT_EQ(late->count(FsOp::Close), 1u);
  EXPECT_EQ(engine_->pooled_count("X"), 0u);
}

TEST_F(EngineObject, ReplacedIdsAreTakenOnceAndDoNotPileUp) {
  make_engine();
  engine_->mark_replaced("j");
  EXPECT_TRUE(engine_->take_replaced("j"));
  EXPECT_FALSE(engine_->take_replaced("j"));
  for (int i = 0; i < 10000; ++i)
    engine_->mark_replaced("id" + std::to_string(i));
  EXPECT_LE(engine_->replaced_count(), 4096u);
  EXPECT_TRUE(engine_->take_replaced("id9999"));  // the newest are kept
  clock_->advance(11min);
  engine_->mark_replaced("fresh");
  EXPECT_EQ(engine_->replaced_count(), 1u);  // nobody asked for the others in ten minutes
}

TEST_F(EngineObject, EventJson) {
  EXPECT_EQ(event_to_json(Progress{"j", 5, std::nullopt, 1.5}),
            R"({"type":"progress","id":"j","bytes_done":5,"bytes_total":null,"speed_bps":1.5})");
  EXPECT_EQ(event_to_json(QueueChanged{}), R"({"type":"queue_changed"})");
  EXPECT_EQ(event_to_json(JobRemoved{"x"}), R"({"type":"job_removed","id":"x"})");
  TransferJob j = file_job("a", "X");
  const std::string one = event_to_json(JobUpdated{j});
  EXPECT_EQ(one.rfind(R"({"type":"job_updated","job":{"id":"a","parent_id":null,"profile_id":"X",)", 0), 0u)
      << one;
  EXPECT_EQ(event_to_json(JobsAdded{{j, j}}).rfind(R"({"type":"jobs_added","jobs":[{"id":"a",)", 0), 0u);
  EXPECT_EQ(event_type(JobsAdded{}), "jobs_added");
}

}  // namespace
}  // namespace zav::test
