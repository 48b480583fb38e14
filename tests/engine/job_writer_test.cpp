// The job writer: changes waiting together share one commit, a stale known row is read again, the
// history row goes with the final state, a refused move writes nothing.
#include "tests/engine/engine_fixture.hpp"

#include "core/engine/job_state.hpp"
#include "core/engine/job_writer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <latch>

namespace zav::test {
namespace {

using S = JobState;

class JobWriterTest : public EngineTest {
 protected:
  Result<TransferJob> write(JobWriter& w, JobWriter::Request r) { return run(w.write(std::move(r))); }
};

TEST_F(JobWriterTest, ChangesWaitingTogetherShareOneCommit) {
  constexpr int kJobs = 40;
  for (int i = 0; i < kJobs; ++i)
    insert(file_job("j" + std::to_string(i), "site"));
  JobWriter writer(store_);
  // The first change holds the writer until every other request is queued behind it.
  std::latch queued(1);
  std::atomic<bool> first_running{false};
  std::vector<std::future<Result<TransferJob>>> answers;
  for (int i = 0; i < kJobs; ++i) {
    JobWriter::Request r;
    r.id = "j" + std::to_string(i);
    r.change = [&queued, &first_running, i](TransferJob& j) {
      if (i == 0) {
        first_running = true;
        queued.wait();
      }
      j.state = S::Preparing;
    };
    answers.push_back(asio::co_spawn(rt_.executor(), writer.write(std::move(r)), asio::use_future));
    if (i == 0) {
      ASSERT_TRUE(eventually([&] { return first_running.load(); }));
    }
  }
  ASSERT_TRUE(eventually([&] { return writer.waiting() == kJobs - 1; }));
  queued.count_down();
  for (auto& a : answers) {
    auto r = a.get();
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->state, S::Preparing);
    EXPECT_EQ(job(r->id), *r);
  }
  EXPECT_EQ(writer.batches(), 2u);
}

TEST_F(JobWriterTest, AStaleKnownRowIsReadAgain) {
  insert(file_job("k", "site"));
  JobWriter writer(store_);
  TransferJob known = job("k");
  auto other = known;
  other.priority = 7;  // another writer's change since the engine's copy
  ASSERT_TRUE(store_->update_job(other));
  int calls = 0;
  auto r = write(writer, {"k",
                          known,
                          [&](TransferJob& j) {
                            ++calls;
                            j.digest = "d";
                          },
                          {}});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(r->priority, 7);
  EXPECT_EQ(r->digest, "d");
  EXPECT_EQ(r->version, 2);

  // An up-to-date copy is written without a read: the same answer.
  auto again = write(writer, {"k", *r, [](TransferJob& j) { j.state = S::Preparing; }, {}});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(job("k"), *again);
}

TEST_F(JobWriterTest, TheHistoryRowGoesWithTheFinalStateOnly) {
  auto j = file_job("h", "site");
  j.state = S::Active;
  insert(j);
  JobWriter writer(store_);
  const JobWriter::HistoryFn history = [](const TransferJob& row) -> std::optional<HistoryEntry> {
    if (!is_finished(row.state)) return std::nullopt;
    HistoryEntry h;
    h.site = "S";
    h.source = row.remote_path;
    h.destination = row.local_path;
    h.result = std::string(to_text(row.state));
    return h;
  };
  // Refused: neither the row nor a history row is written.
  auto refused = write(writer, {"h", std::nullopt, [](TransferJob& r) { r.state = S::Preparing; }, history});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), transition_error(S::Active, S::Preparing));
  auto done = write(writer, {"h", std::nullopt, [](TransferJob& r) { r.state = S::Completed; }, history});
  ASSERT_TRUE(done.has_value());
  auto rows = store_->list_history("", 10, 0);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].result, "completed");
  EXPECT_TRUE(is_not_found(write(writer, {"none", std::nullopt, [](TransferJob&) {}, {}}).error()));
}

TEST_F(JobWriterTest, ProgressSavesWaitForOtherWorkOrTheirTime) {
  for (const char* id : {"p", "q", "r"})
    insert(file_job(id, "site"));
  {
    JobWriter writer(store_);
    // A save alone is written once its time has come, the job's newest save in place of older ones.
    writer.save_progress("p", 10, 100);
    writer.save_progress("p", 20, std::nullopt);
    std::this_thread::sleep_for(JobWriter::kProgressDelay / 4);
    EXPECT_EQ(writer.batches(), 0u);
    EXPECT_EQ(job("p").bytes_done, 0u);
    ASSERT_TRUE(eventually([&] { return job("p").bytes_done == 20; }));
    EXPECT_EQ(job("p").bytes_total, std::optional<std::uint64_t>(100));
    // Counted once the thread is back from the commit, which others may see a moment sooner.
    EXPECT_TRUE(eventually([&] { return writer.batches() == 1u; }));

    // A versioned change from the engine's row (holding the progress) handed over after the save
    // makes the save unneeded; one handed over before it is followed by the save; both in one batch.
    TransferJob known = job("q");
    known.bytes_done = 30;
    writer.save_progress("q", 30, std::nullopt);
    auto q = write(writer, {"q", known, [](TransferJob& j) { j.state = S::Preparing; }, {}});
    ASSERT_TRUE(q.has_value()) << q.error().message();
    EXPECT_EQ(job("q").bytes_done, 30u);
    EXPECT_EQ(job("q").version, 1);
    EXPECT_EQ(writer.batches(), 2u);

    // Left waiting when the writer goes: written before its thread ends.
    writer.save_progress("r", 40, std::nullopt);
  }
  EXPECT_EQ(job("r").bytes_done, 40u);
}

}  // namespace
}  // namespace zav::test
