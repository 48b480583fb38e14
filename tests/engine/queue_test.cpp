// Queue control: enqueue, resume, pause, cancel (with a folder job's children), stop_running.
#include "tests/engine/engine_fixture.hpp"

namespace zav::test {
namespace {

using S = JobState;

class Queue : public EngineTest {
 protected:
  void SetUp() override { add_site("X"); }
  NewTransfer request(Direction d, std::string name) {
    NewTransfer r;
    r.direction = d;
    r.profile_id = "X";
    r.remote_path = "/r/" + name;
    r.local_path = "/l/" + name;
    if (d == Direction::Copy) r.dest_profile_id = "X";
    return r;
  }
  // One job at a time, every body held, and the folder job "folder" (done walking) of site X.
  void start_with_held_folder() {
    body_->set_hold(true);
    save_settings([](Settings& s) { s.maxConcurrent = 1; });
    start_engine();
    auto folder = file_job("folder", "X");
    folder.is_dir = true;
    folder.state = S::Completed;
    insert(folder);
  }
  TransferJob in_state(const std::string& id, S s, std::function<void(TransferJob&)> edit = {}) {
    auto j = file_job(id, "X");
    j.state = s;
    if (edit) edit(j);
    return insert(j);
  }
};

TEST_F(Queue, EnqueueStoresAnnouncesAndStarts) {
  save_settings([](Settings& s) {
    s.maxAttempts = 3;
    s.defaultConflictPolicy = ConflictPolicy::Overwrite;
  });
  start_engine();
  auto rx = engine_->subscribe();
  auto jobs = engine_->enqueue(
      {request(Direction::Upload, "a"), request(Direction::Download, "b"), request(Direction::Copy, "c")});
  ASSERT_TRUE(jobs.has_value());
  ASSERT_EQ(jobs->size(), 3u);
  EXPECT_EQ((*jobs)[0].remote_path, "/r/a");
  EXPECT_EQ((*jobs)[2].direction, Direction::Copy);
  for (auto& j : *jobs) {
    EXPECT_EQ(j.state, S::Queued);
    EXPECT_EQ(j.max_attempts, 3u);
    EXPECT_EQ(j.conflict_policy, ConflictPolicy::Overwrite);
  }
  auto first = rx.try_recv();
  ASSERT_TRUE(first.is_value());
  EXPECT_EQ(std::get<JobsAdded>(first.value()).jobs, *jobs);
  // Woken at once, not by the one-second timer.
  for (auto& j : *jobs)
    EXPECT_TRUE(state_becomes(j.id, S::Completed));
}

TEST_F(Queue, EnqueueRefusesADestinationOutsideACopy) {
  start_engine();
  auto rx = engine_->subscribe();
  auto up = request(Direction::Upload, "a");
  up.dest_profile_id = "X";
  auto copy = request(Direction::Copy, "b");
  copy.dest_profile_id.reset();
  for (auto& bad : {up, copy}) {
    auto r = engine_->enqueue({request(Direction::Download, "ok"), bad});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(),
              "invalid input: a site-to-site copy needs a destination site, and only a copy has one");
  }
  EXPECT_TRUE(store_->list_jobs()->empty());  // checked before anything is stored
  EXPECT_TRUE(rx.try_recv().is_empty());
  EXPECT_TRUE(engine_->enqueue({})->empty());
  EXPECT_TRUE(rx.try_recv().is_empty());
}

TEST_F(Queue, ALargeEnqueueIsAnnouncedInParts) {
  make_engine();
  auto rx = engine_->subscribe();
  std::vector<NewTransfer> many(1200, request(Direction::Download, "x"));
  for (std::size_t i = 0; i < many.size(); ++i)
    many[i].local_path += std::to_string(i);
  ASSERT_TRUE(engine_->enqueue(many).has_value());
  std::vector<std::size_t> sizes;
  for (auto e = rx.try_recv(); e.is_value(); e = rx.try_recv())
    sizes.push_back(std::get<JobsAdded>(e.value()).jobs.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 200}));
  EXPECT_EQ(store_->list_jobs()->size(), 1200u);
}

TEST_F(Queue, ResumeByState) {
  make_engine();
  auto fill = [](TransferJob& j) {
    j.attempts = 5;
    j.error = "e";
    j.error_code = "CONNECTION";
    j.next_attempt_at = 99;
  };
  in_state("failed", S::Failed, fill);
  in_state("paused", S::Paused, fill);
  in_state("waiting", S::RetryWait, fill);
  in_state("cancelled", S::Cancelled, fill);
  in_state("completed", S::Completed, fill);
  in_state("queued", S::Queued, fill);
  for (auto id : {"failed", "paused", "waiting", "cancelled", "completed", "queued"})
    ASSERT_TRUE(engine_->resume(id).has_value()) << id;
  for (auto id : {"failed", "waiting", "cancelled"}) {
    const auto j = job(id);
    EXPECT_EQ(j.state, S::Queued) << id;
    EXPECT_EQ(j.attempts, 0u) << id;
    EXPECT_FALSE(j.error || j.error_code || j.next_attempt_at) << id;
  }
  EXPECT_EQ(job("paused").attempts, 5u);  // a pause is not a failure
  EXPECT_EQ(job("paused").state, S::Queued);
  EXPECT_EQ(job("completed").state, S::Completed);  // nothing leaves "completed"
  EXPECT_EQ(job("completed").version, 0);
  EXPECT_EQ(job("queued").version, 0);
  EXPECT_TRUE(is_not_found(engine_->resume("nope").error()));
}

TEST_F(Queue, PauseAndCancelOfJobsThatAreNotRunning) {
  make_engine();
  in_state("q", S::Queued);
  in_state("w", S::RetryWait);
  in_state("c", S::Conflict);
  in_state("f", S::Failed);
  for (auto id : {"q", "w", "c", "f"})
    ASSERT_TRUE(engine_->pause(id).has_value()) << id;
  EXPECT_EQ(job("q").state, S::Paused);
  EXPECT_EQ(job("w").state, S::Paused);
  EXPECT_EQ(job("c").state, S::Conflict);
  EXPECT_EQ(job("f").state, S::Failed);
  ASSERT_TRUE(engine_->cancel("c").has_value());
  EXPECT_EQ(job("c").state, S::Cancelled);
  EXPECT_TRUE(job("c").finished_at.has_value());
  ASSERT_TRUE(engine_->cancel("f").has_value());
  EXPECT_EQ(job("f").state, S::Failed);
  EXPECT_EQ(job("f").version, 0);
  EXPECT_FALSE(engine_->stop_running("q", StopReason::Cancel));
  EXPECT_EQ(job("q").state, S::Paused);
}

TEST_F(Queue, CancellingAStoppedJobRemovesItsPartialFile) {
  auto site = connector_->add_site("X");
  site->add_file("/remote/up.zavpart", "half");
  local_->add_file("/local/down.zavpart", "half");
  start_engine();
  in_state("up", S::Paused, [](TransferJob& j) {
    j.direction = Direction::Upload;
    j.started_at = 5;
  });
  in_state("down", S::RetryWait, [&](TransferJob& j) {
    j.bytes_done = 4;
    j.next_attempt_at = clock_->unix_now() + 600;  // not started again by the scheduler meanwhile
  });
  ASSERT_TRUE(engine_->cancel("up").has_value());
  ASSERT_TRUE(engine_->cancel("down").has_value());
  EXPECT_TRUE(eventually([&] { return !site->kind("/remote/up.zavpart").has_value(); }));
  EXPECT_TRUE(eventually([&] { return !local_->kind("/local/down.zavpart").has_value(); }));
  // The clean-up's own connection was made without a login prompt.
  EXPECT_EQ(connector_->promptings(),
            (std::vector<SiteConnector::Prompting>{SiteConnector::Prompting::Never}));
}

TEST_F(Queue, AFolderJobActsOnItsChildren) {
  start_with_held_folder();
  auto child = [&](const std::string& id, S s) {
    auto c = file_job(id, "X");
    c.parent_id = "folder";
    c.state = s;
    insert(c);
  };
  child("done", S::Completed);
  child("runs", S::Queued);
  child("waits", S::Queued);
  engine_->wake();
  ASSERT_TRUE(eventually([&] { return engine_->is_running("runs"); }));
  ASSERT_TRUE(engine_->pause("folder").has_value());
  EXPECT_TRUE(state_becomes("runs", S::Paused));
  EXPECT_EQ(job("waits").state, S::Paused);
  EXPECT_EQ(job("done").state, S::Completed);
  ASSERT_TRUE(engine_->resume("folder").has_value());
  // A child whose runner was still ending when resumed is queued by that runner, a moment later
  // (it may have been started right away for the pause to stop), and may then start at once.
  EXPECT_TRUE(eventually([&] { return job("waits").state != S::Paused; }));
  EXPECT_TRUE(job("waits").state == S::Queued || job("waits").state == S::Preparing ||
              job("waits").state == S::Active)
      << static_cast<int>(job("waits").state);
  EXPECT_EQ(*engine_->job_with_descendants("folder"),
            (std::vector<std::string>{"folder", "done", "runs", "waits"}));
}

// The running child's stop frees its slot, and the scheduler starts the child it takes first (here the
// one of the highest priority, listed last) while the loop still works through the others: pause and
// cancel mark every waiting child before stopping the running one, so none of them starts.
class QueueUnderStop : public Queue {
 protected:
  void stop_the_folder(bool cancel) {
    const S becomes = cancel ? S::Cancelled : S::Paused;
    start_with_held_folder();
    auto child = [&](const std::string& id, std::int64_t priority) {
      auto j = file_job(id, "X", Direction::Download, priority);
      j.parent_id = "folder";
      return insert(j).id;
    };
    child("runs", 0);
    // In its body: a job only chosen may still be stopped before its body starts.
    ASSERT_TRUE(eventually([&] { return body_->waiting() == 1; }));
    std::vector<std::string> waiting;
    for (int i = 0; i < 60; ++i)
      waiting.push_back(child(fmt::format("waits-{:03}", i), 0));
    waiting.push_back(child("waits-first-in-the-queue", 9));
    ASSERT_TRUE(cancel ? engine_->cancel("folder").has_value() : engine_->pause("folder").has_value());
    for (const auto& id : waiting)
      EXPECT_EQ(job(id).state, becomes) << id;
    EXPECT_TRUE(state_becomes("runs", becomes));
    EXPECT_EQ(body_->started(), 1);
  }
};

TEST_F(QueueUnderStop, PauseMarksEveryWaitingChildBeforeStoppingTheRunningOne) {
  stop_the_folder(false);
}
TEST_F(QueueUnderStop, CancelMarksEveryWaitingChildBeforeStoppingTheRunningOne) {
  stop_the_folder(true);
}

}  // namespace
}  // namespace zav::test
