// The versioned change of a job's row: transition checks against the fresh row, lost races retried
// from a fresh read, the write budget, and many writers at once.
#include "tests/engine/engine_fixture.hpp"

#include "core/engine/job_rows.hpp"
#include "core/engine/job_state.hpp"
#include "core/engine/start_gate.hpp"

#include <thread>

namespace zav::test {
namespace {

using S = JobState;

class JobUpdate : public EngineTest {};

TEST_F(JobUpdate, EveryAllowedMoveIsWrittenAndAnnounced) {
  make_engine();
  auto events = engine_->subscribe();
  constexpr S kAll[] = {S::Queued,    S::Preparing, S::Active, S::Paused,    S::RetryWait,
                        S::Verifying, S::Completed, S::Failed, S::Cancelled, S::Conflict};
  int n = 0;
  for (S from : kAll) {
    for (S to : kAll) {
      auto j = file_job("pair-" + std::to_string(n++), "site");
      j.state = from;
      insert(j);
      auto written = engine_->update_job_with(j.id, [to](TransferJob& r) { r.state = to; });
      if (can_transition(from, to)) {
        ASSERT_TRUE(written.has_value()) << to_text(from) << " -> " << to_text(to);
        EXPECT_EQ(written->state, to);
        EXPECT_EQ(written->version, 1);
        EXPECT_EQ(job(j.id), *written);
        auto e = events.try_recv();
        ASSERT_TRUE(e.is_value());
        EXPECT_EQ(std::get<JobUpdated>(e.value()).job, *written);
      } else {
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), transition_error(from, to));
        EXPECT_EQ(job(j.id).version, 0);  // nothing written
        EXPECT_TRUE(events.try_recv().is_empty());
      }
    }
  }
}

// A start from the engine's copy of a row: the row its commit stores is the one the step started
// from whatever the store notes of the write itself (its version, its time, seconds after the copy
// was written), and not where anything else differs.
TEST_F(JobUpdate, AStartedRowIsTheCopyItStartedFromWhateverTheStoreNotesOfTheWrite) {
  TransferJob copy = insert(file_job("a", "site"));
  copy.updated_at -= 5;
  TransferJob expected = copy;
  expected.state = S::Preparing;
  TransferJob stored = expected;
  ASSERT_TRUE(store_->update_job(stored, &copy).has_value());
  EXPECT_NE(stored.version, expected.version);
  EXPECT_NE(stored.updated_at, expected.updated_at);
  EXPECT_TRUE(same_row(stored, expected));
  const std::function<void(TransferJob&)> others[] = {
      [](TransferJob& j) { j.remote_path = "/elsewhere"; },
      [](TransferJob& j) { j.state = S::Paused; },
      [](TransferJob& j) { j.conflict_policy = ConflictPolicy::Skip; },
  };
  for (const auto& other : others) {
    TransferJob changed = stored;
    other(changed);
    EXPECT_FALSE(same_row(changed, expected));
  }
}

// The copy a queued job's start is made from: the newest queued row, gone once the job leaves the
// queue or its row is deleted (so deleted rows do not fill its bounded places).
TEST_F(JobUpdate, AQueuedJobsCopyFollowsTheQueueAndItsRemoval) {
  JobRows rows(store_, [](const TransferJob&) {});
  TransferJob job = file_job("q", "site");
  rows.note_queued(job);
  TransferJob newer = job;
  newer.version = 2;
  rows.note_queued(newer);
  EXPECT_EQ(rows.take_queued("q")->version, 2);
  EXPECT_FALSE(rows.take_queued("q"));

  rows.note_queued(newer);
  TransferJob paused = newer;
  paused.state = S::Paused;
  paused.version = 3;
  rows.note_queued(paused);
  EXPECT_FALSE(rows.take_queued("q"));

  rows.note_queued(newer);
  rows.forget_queued("q");
  EXPECT_FALSE(rows.take_queued("q"));
}

TEST_F(JobUpdate, MissingRowIsNotFound) {
  make_engine();
  auto r = engine_->update_job_with("nope", [](TransferJob&) {});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(is_not_found(r.error()));
  EXPECT_EQ(r.error().detail, "job nope");
}

TEST_F(JobUpdate, CancelledWhileMarkingVerifyingIsRefused) {
  make_engine();
  auto j = file_job("v", "site");
  j.state = S::Active;
  insert(j);
  bool first = true;
  auto r = engine_->update_job_with(j.id, [&](TransferJob& row) {
    if (first) {
      // The user cancels between this writer's read and its write.
      first = false;
      auto other = *store_->get_job(j.id);
      other.state = S::Cancelled;
      ASSERT_TRUE(store_->update_job(other).has_value());
    }
    row.state = S::Verifying;
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().detail, "cannot move a cancelled transfer to verifying");
  EXPECT_EQ(engine_->mark_verifying(j.id).error().detail, "cannot move a cancelled transfer to verifying");
}

TEST_F(JobUpdate, ThreeLostRacesGiveUp) {
  make_engine();
  insert(file_job("race", "site"));
  int writes = 0;
  auto r = engine_->update_job_with("race", [&](TransferJob& row) {
    ++writes;
    auto other = *store_->get_job("race");  // a writer that always wins
    ASSERT_TRUE(store_->update_job(other).has_value());
    row.priority = 1;
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, CoreError::Kind::Database);
  EXPECT_EQ(r.error().detail, "job race: too many concurrent updates");
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(job("race").priority, 0);
}

TEST_F(JobUpdate, AFieldChangedMeanwhileIsKept) {
  make_engine();
  insert(file_job("keep", "site"));
  bool first = true;
  auto r = engine_->update_job_with("keep", [&](TransferJob& row) {
    if (first) {
      first = false;
      auto other = *store_->get_job("keep");
      other.priority = 7;
      ASSERT_TRUE(store_->update_job(other).has_value());
    }
    row.digest = "d";
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->priority, 7);
  EXPECT_EQ(r->digest, "d");
  EXPECT_EQ(r->version, 2);
}

TEST_F(JobUpdate, SmallWritersKeepTheState) {
  make_engine();
  auto j = file_job("w", "site");
  j.state = S::Completed;
  insert(j);
  auto d = engine_->set_digest("w", std::string(64, 'a'));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->state, S::Completed);
  EXPECT_EQ(d->version, 1);
  auto p = engine_->set_destination("w", "/new/place", true);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->local_path, "/new/place");
  EXPECT_EQ(p->remote_path, "/remote/w");
  EXPECT_FALSE(engine_->set_digest("w", std::nullopt)->digest.has_value());
}

TEST_F(JobUpdate, ManyThreadsLoseNoChange) {
  make_engine();
  insert(file_job("busy", "site"));
  constexpr int kThreads = 8, kEach = 40;
  std::atomic<int> done{0}, gave_up{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        auto r = engine_->update_job_with("busy", [](TransferJob& row) { ++row.priority; });
        if (r) {
          ++done;
        } else {
          EXPECT_EQ(r.error().detail, "job busy: too many concurrent updates");
          ++gave_up;
        }
      }
    });
  }
  for (auto& t : threads)
    t.join();
  const TransferJob last = job("busy");
  // Every change that answered success is in the row, exactly once; none that gave up is.
  EXPECT_EQ(last.priority, done.load());
  EXPECT_EQ(last.version, done.load());
  EXPECT_EQ(done + gave_up, kThreads * kEach);
  EXPECT_GT(done.load(), 0);
}

}  // namespace
}  // namespace zav::test
