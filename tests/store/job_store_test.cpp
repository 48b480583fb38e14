// Job store operations on a real database file: insert, versioned update, progress, the three
// orders, the set-wise statements, and rows that cannot be read.
#include <limits>
#include <vector>

#include "tests/store/store_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace zav {
namespace {

using test::make_job;

// Exercises the job calls of the store on a real table. Tests insert make_job records through
// insert(), change them through the store or behind its back with exec(), and compare the ids a
// query returns in order. A version number links the writers: update_job succeeds only when the
// record's version equals the stored one, and the set-wise statements raise it, while progress
// leaves it alone.
class JobStore : public test::StoreTest {
 protected:
  // ASSERT_TRUE returns from the enclosing function without a value, which is why this helper is
  // void.
  void insert(const TransferJob& j) { ASSERT_TRUE(store->insert_job(j)); }
  static test::Texts ids(const Result<std::vector<TransferJob>>& jobs) {
    return test::pluck(jobs, &TransferJob::id);
  }
  using Ids = test::Texts;
};

TEST_F(JobStore, EveryFieldRoundTripsThroughTheTable) {
  TransferJob j = make_job("j1");
  j.parent_id = "folder";
  j.dest_profile_id = "site-2";
  j.direction = Direction::Copy;
  j.is_dir = true;
  j.state = JobState::RetryWait;
  j.bytes_total = 1000;
  // Negative times and priorities are legal and must survive the table.
  j.source_modified = -7;
  j.bytes_done = 10;
  j.priority = -3;
  j.conflict_policy = ConflictPolicy::OverwriteIfNewer;
  j.verify = true;
  j.attempts = 2;
  // Above the signed 32-bit maximum of 2147483647 but within the unsigned range, so a narrower
  // signed read would show up here.
  j.max_attempts = 4000000000u;
  j.next_attempt_at = 123;
  j.error = "connection error: reset";
  j.error_code = "CONNECTION";
  j.conflict = ConflictInfo{10, std::nullopt, 20, -5};
  j.digest = "ab";
  j.started_at = 101;
  j.finished_at = 102;
  j.version = 7;
  insert(j);
  EXPECT_EQ(store->get_job("j1"), Result<TransferJob>(j));
  // The second job leaves its optional fields as make_job sets them, so the round trip is checked
  // for a sparse row too.
  TransferJob bare = make_job("j2");
  insert(bare);
  EXPECT_EQ(store->get_job("j2"), Result<TransferJob>(bare));
}

TEST_F(JobStore, AnExistingIdFailsWithThePrimaryKeyError) {
  insert(make_job("j1"));
  // A second insert is an error and not an overwrite; the database's own message is passed on as
  // the detail.
  auto r = store->insert_job(make_job("j1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Database);
  EXPECT_EQ(r.error().detail, "UNIQUE constraint failed: transfer_jobs.id");
}

TEST_F(JobStore, GetOfAnUnknownIdIsNotFound) {
  auto r = store->get_job("nope");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::not_found("job nope"));
  EXPECT_EQ(r.error().code(), "PATH_NOT_FOUND");
}

TEST_F(JobStore, ListOrderIsPriorityThenCreationThenInsertion) {
  // "b" goes in before "a" with the same time and priority, so a tie broken by id instead of
  // insertion order would fail. "urgent" is the newest job but leads through its priority of 5.
  insert(make_job("b", 100));
  insert(make_job("a", 100));
  insert(make_job("early", 50));
  insert(make_job("urgent", 200, 5));
  EXPECT_EQ(ids(store->list_jobs()), (Ids{"urgent", "early", "b", "a"}));
}

TEST_F(JobStore, JobsInStatesBindsItsStates) {
  TransferJob q = make_job("q"), p = make_job("p", 90), f = make_job("f");
  p.state = JobState::Paused;
  f.state = JobState::Failed;
  for (const auto& j : {q, p, f})
    insert(j);
  const JobState wanted[] = {JobState::Queued, JobState::Paused};
  // "p" comes first because it was created at 90 and "q" at 100; the order of the wanted states
  // has no influence.
  EXPECT_EQ(ids(store->jobs_in_states(wanted)), (Ids{"p", "q"}));
  const JobState failed[] = {JobState::Failed};
  EXPECT_EQ(ids(store->jobs_in_states(failed)), (Ids{"f"}));
  // An empty set of states selects no jobs, and the call still succeeds.
  EXPECT_EQ(ids(store->jobs_in_states({})), Ids{});
  // A state text that is not a value matches nothing and cannot reach the SQL.
  exec("UPDATE transfer_jobs SET state = 'queued'') OR (1=1' WHERE id = 'f'");
  // The filter compares the stored text. A job with an unknown state reads as Failed when loaded,
  // yet asking for failed jobs does not find this row.
  EXPECT_EQ(ids(store->jobs_in_states(failed)), Ids{});
}

TEST_F(JobStore, ChildJobsAreDirectChildrenInCreationOrder) {
  TransferJob c1 = make_job("c1", 20), c2 = make_job("c2", 10), c3 = make_job("c3", 20), g = make_job("g");
  c1.parent_id = c2.parent_id = c3.parent_id = "folder";
  g.parent_id = "c1";
  for (const auto& j : {make_job("folder"), c1, c2, c3, g})
    insert(j);
  // "c2" is oldest; "c1" and "c3" share a time and keep their insertion order. "g" is a child of
  // "c1", so it is left out, as is the folder itself.
  EXPECT_EQ(ids(store->child_jobs("folder")), (Ids{"c2", "c1", "c3"}));
}

TEST_F(JobStore, UpdateIsACompareAndSetOnTheVersion) {
  TransferJob j = make_job("j");
  j.version = 4;
  insert(j);
  TransferJob stale = j;
  // The row is at version 4, so a record at 3 matches nothing. The message quotes the record's
  // version, and both record and row stay as they were.
  stale.version = 3;
  stale.state = JobState::Active;
  auto r = store->update_job(stale);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::database("job j was modified concurrently (stale version 3)"));
  EXPECT_EQ(stale.version, 3);
  EXPECT_EQ(store->get_job("j")->state, JobState::Queued);

  j.state = JobState::Active;
  j.started_at = 500;
  j.local_path = "/home/ann/b.txt";
  j.conflict = ConflictInfo{1, 2, 3, 4};
  j.source_modified = 1'700'000'000;
  // Columns the update must not touch, changed in the record only.
  j.profile_id = "other";
  j.max_attempts = 99;
  j.created_at = 1;
  ASSERT_TRUE(store->update_job(j));
  // A successful update also brings the caller's record up to date, version 4 to 5 and the new
  // updated_at, so the same record can be used for the next update.
  EXPECT_EQ(j.version, 5);
  EXPECT_GT(j.updated_at, 1'600'000'000);
  TransferJob stored = *store->get_job("j");
  EXPECT_EQ(stored.version, 5);
  EXPECT_EQ(stored.updated_at, j.updated_at);
  EXPECT_EQ(stored.state, JobState::Active);
  EXPECT_EQ(stored.started_at, 500);
  EXPECT_EQ(stored.local_path, "/home/ann/b.txt");
  EXPECT_EQ(stored.conflict, (ConflictInfo{1, 2, 3, 4}));
  EXPECT_EQ(stored.source_modified, 1'700'000'000);
  // Site, attempt limit and creation time are fixed at insert: the row keeps its values although
  // the record now holds others.
  EXPECT_EQ(stored.profile_id, "site-1");
  EXPECT_EQ(stored.max_attempts, 5u);
  EXPECT_EQ(stored.created_at, 100);

  TransferJob gone = make_job("gone");
  // A row that does not exist gives the same error as a stale version, so callers cannot tell the
  // two apart from the message.
  EXPECT_EQ(store->update_job(gone).error().detail, "job gone was modified concurrently (stale version 0)");
}

TEST_F(JobStore, AnUpdateFromTheStoredRowWritesWhatChangedAndTheProgress) {
  TransferJob j = make_job("j");
  j.digest = "first";
  insert(j);
  // Must be copied before any change to j: update_job compares the two records to find the columns
  // to write.
  const TransferJob before = j;
  // Behind the record's back, at the same version: a column the change leaves alone stays as
  // stored, the progress is the record's.
  exec("UPDATE transfer_jobs SET digest = 'outside', bytes_done = 7 WHERE id = 'j'");
  j.state = JobState::Active;
  j.error = "e";
  j.bytes_done = 40;
  j.conflict = ConflictInfo{1, 2, 3, 4};
  ASSERT_TRUE(store->update_job(j, &before));
  EXPECT_EQ(j.version, 1);
  TransferJob stored = *store->get_job("j");
  EXPECT_EQ(stored.version, 1);
  EXPECT_EQ(stored.updated_at, j.updated_at);
  EXPECT_EQ(stored.state, JobState::Active);
  EXPECT_EQ(stored.error, "e");
  EXPECT_EQ(stored.conflict, (ConflictInfo{1, 2, 3, 4}));
  EXPECT_EQ(stored.bytes_done, 40u);
  // The digest is "first" in both records, so it counts as unchanged and the value stored from
  // outside survives.
  EXPECT_EQ(stored.digest, "outside");
  // Still a compare-and-set on the version.
  TransferJob stale = before;
  // Passing the earlier record does not relax the check: this one is still at version 0 and the
  // row is at 1.
  stale.state = JobState::Paused;
  EXPECT_EQ(store->update_job(stale, &before).error().detail,
            "job j was modified concurrently (stale version 0)");
  // Without the stored row every changeable column is written.
  const TransferJob again = j;
  ASSERT_TRUE(store->update_job(j));
  // With nothing to compare against, the record's old digest overwrites "outside". A caller that
  // wants to keep columns written elsewhere has to pass the earlier record.
  EXPECT_EQ(store->get_job("j")->digest, "first");
  EXPECT_EQ(j.version, again.version + 1);
}

TEST_F(JobStore, ProgressLeavesTheVersionAlone) {
  TransferJob j = make_job("j");
  j.bytes_total = 100;
  insert(j);
  // An absent total keeps the stored 100; a given one, as in the next call, replaces it.
  ASSERT_TRUE(store->set_job_progress("j", 40, std::nullopt));
  TransferJob s = *store->get_job("j");
  EXPECT_EQ(s.bytes_done, 40u);
  EXPECT_EQ(s.bytes_total, 100u);
  EXPECT_EQ(s.version, 0);
  ASSERT_TRUE(store->set_job_progress("j", 50, 200));
  EXPECT_EQ(store->get_job("j")->bytes_total, 200u);
  // Progress for an id with no row succeeds without doing anything, unlike update_job.
  ASSERT_TRUE(store->set_job_progress("unknown", 1, 2));
  // A versioned update on the record read before the progress still wins.
  j.state = JobState::Active;
  // The record is still at version 0, and so is the row after two progress writes. Were progress
  // to raise the version, this update would be refused as stale.
  EXPECT_TRUE(store->update_job(j));
}

TEST_F(JobStore, SizesBeyondTheSignedRangeAreClampedAndTheQueueStillReads) {
  constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  // SQLite integers are signed 64-bit, so this is the largest size a column can hold; a plain cast
  // of the unsigned maximum would store -1.
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  TransferJob j = make_job("j");
  j.bytes_total = huge;
  insert(j);
  EXPECT_EQ(store->get_job("j")->bytes_total, max);
  ASSERT_TRUE(store->set_job_progress("j", huge, huge));
  EXPECT_EQ(store->get_job("j")->bytes_done, max);
  j.bytes_done = huge;
  ASSERT_TRUE(store->update_job(j));
  // The list drops rows it cannot read, so finding the job here shows that all three ways of
  // writing a size left it readable.
  EXPECT_EQ(ids(store->list_jobs()), Ids{"j"});
}

TEST_F(JobStore, UnknownTextsReadAsTheirFallbacks) {
  insert(make_job("j"));
  exec(
      "UPDATE transfer_jobs SET state = 'Queued', direction = 'sideways', conflict_policy = 'maybe', "
      "conflict = 'not json' WHERE id = 'j'");
  TransferJob j = *store->get_job("j");
  // State texts are matched with regard to case, so "Queued" is unknown. Falling back to Failed
  // keeps such a job out of the runnable states, and a bad conflict text is dropped without
  // failing the read.
  EXPECT_EQ(j.state, JobState::Failed);
  EXPECT_EQ(j.direction, Direction::Download);
  EXPECT_EQ(j.conflict_policy, ConflictPolicy::Ask);
  EXPECT_EQ(j.conflict, std::nullopt);
}

TEST_F(JobStore, AnUnreadableRowIsSkippedWithAWarning) {
  insert(make_job("good"));
  insert(make_job("bad"));
  insert(make_job("worse"));
  exec("UPDATE transfer_jobs SET attempts = -1 WHERE id = 'bad'");
  // SQLite keeps text that does not look like a number as text, even in an integer column, so this
  // row fails on its type and "bad" fails on its range.
  exec("UPDATE transfer_jobs SET bytes_done = 'lots' WHERE id = 'worse'");
  // Capturing starts after the setup and before the first read.
  test::LogCapture log;
  EXPECT_EQ(ids(store->list_jobs()), Ids{"good"});
  const JobState queued[] = {JobState::Queued};
  EXPECT_EQ(ids(store->jobs_in_states(queued)), Ids{"good"});
  auto warnings = log.messages(log::Level::Warn);
  // Two bad rows met by two queries give four warnings; the first two come from list_jobs, in list
  // order.
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_EQ(warnings[0],
            "jobs: skipping unreadable job bad: column 13 (attempts) holds -1, outside 0..4294967295");
  EXPECT_EQ(warnings[1],
            "jobs: skipping unreadable job worse: column 9 (bytes_done) holds text where an integer "
            "was expected");
  // Read by its id, the same row reports its failure.
  auto one = store->get_job("bad");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().kind, CoreError::Kind::Database);
}

TEST_F(JobStore, RecoveryRequeuesInterruptedJobsAndRaisesTheirVersion) {
  const JobState states[] = {JobState::Preparing, JobState::Active, JobState::Verifying,
                             JobState::Paused,    JobState::Failed, JobState::RetryWait};
  for (JobState s : states) {
    TransferJob j = make_job(std::string(to_text(s)));
    j.state = s;
    // A known starting version lets the loop below tell the raised rows (3) from the untouched
    // ones (2).
    j.version = 2;
    insert(j);
  }
  // The result is the number of rows requeued: preparing, active and verifying. Their raised
  // version makes a record read before the recovery stale, so a late update from it is refused.
  EXPECT_EQ(store->requeue_interrupted_jobs(), Result<std::int64_t>(3));
  for (JobState s : states) {
    TransferJob j = *store->get_job(to_text(s));
    bool interrupted = s == JobState::Preparing || s == JobState::Active || s == JobState::Verifying;
    EXPECT_EQ(j.state, interrupted ? JobState::Queued : s) << to_text(s);
    EXPECT_EQ(j.version, interrupted ? 3 : 2) << to_text(s);
  }
}

TEST_F(JobStore, ClearFinishedKeepsChildrenOfAnUnfinishedFolder) {
  TransferJob folder = make_job("folder"), child = make_job("child"), failed = make_job("failed"),
              done = make_job("done");
  folder.state = JobState::Active;
  child.parent_id = "folder";
  child.state = JobState::Completed;
  failed.state = JobState::Failed;
  done.state = JobState::Cancelled;
  for (const auto& j : {folder, child, failed, done})
    insert(j);
  // Only "done" goes. The completed child is held by its active folder, and a failed job does not
  // count as finished.
  EXPECT_EQ(store->clear_finished_jobs(), Result<std::int64_t>(1));
  EXPECT_EQ(ids(store->list_jobs()), (Ids{"folder", "child", "failed"}));
  exec("UPDATE transfer_jobs SET state = 'completed' WHERE id = 'folder'");
  // Once the folder is finished, it and its child go in the same call.
  EXPECT_EQ(store->clear_finished_jobs(), Result<std::int64_t>(2));
  EXPECT_EQ(ids(store->list_jobs()), Ids{"failed"});
}

TEST_F(JobStore, ClearFinishedKeepsAFinishedFolderWhileAChildIsUnfinished) {
  // A folder job ends "completed" once it has queued its files; they still need it.
  TransferJob folder = make_job("folder"), queued = make_job("queued"), done = make_job("done");
  folder.state = JobState::Completed;
  queued.parent_id = done.parent_id = "folder";
  done.state = JobState::Completed;
  for (const auto& j : {folder, queued, done})
    insert(j);
  // The finished child goes at once because its folder is finished too; the folder stays for the
  // job still queued.
  EXPECT_EQ(store->clear_finished_jobs(), Result<std::int64_t>(1));
  EXPECT_EQ(ids(store->list_jobs()), (Ids{"folder", "queued"}));
  exec("UPDATE transfer_jobs SET state = 'cancelled' WHERE id = 'queued'");
  // Cancelled counts as finished, so nothing holds the folder any longer and both rows go.
  EXPECT_EQ(store->clear_finished_jobs(), Result<std::int64_t>(2));
  EXPECT_EQ(ids(store->list_jobs()), Ids{});
}

TEST_F(JobStore, HoldWithChildrenPausesOnlyRunnableRows) {
  const JobState states[] = {JobState::Queued, JobState::RetryWait, JobState::Active, JobState::Failed};
  for (JobState s : states) {
    TransferJob j = make_job(std::string(to_text(s)));
    j.parent_id = "folder";
    j.state = s;
    insert(j);
  }
  insert(make_job("folder"));
  insert(make_job("other"));
  ASSERT_TRUE(store->hold_job_with_children("folder"));
  // "other" is neither the held job nor its child, so its version serves as the baseline for the
  // comparison below.
  const std::int64_t inserted = store->get_job("other")->version;
  for (const char* id : {"folder", "queued", "retry_wait"}) {
    EXPECT_EQ(store->get_job(id)->state, JobState::Paused) << id;
    // A held row moves up exactly one version, so a record read before the hold can no longer be
    // written over the pause.
    EXPECT_EQ(store->get_job(id)->version, inserted + 1) << id;
  }
  EXPECT_EQ(store->get_job("active")->state, JobState::Active);
  EXPECT_EQ(store->get_job("failed")->state, JobState::Failed);
  EXPECT_EQ(store->get_job("other")->state, JobState::Queued);
}

TEST_F(JobStore, RemoveWithChildrenStopsAtGrandchildren) {
  TransferJob c = make_job("c"), g = make_job("g");
  c.parent_id = "folder";
  g.parent_id = "c";
  for (const auto& j : {make_job("folder"), c, g, make_job("other")})
    insert(j);
  // The count takes in the folder itself: "folder" and "c". "g" stays, although its parent is now
  // gone.
  EXPECT_EQ(store->remove_job_with_children("folder"), Result<std::int64_t>(2));
  EXPECT_EQ(ids(store->list_jobs()), (Ids{"g", "other"}));
}

}  // namespace
}  // namespace zav
