// The job runner: final states by the body's result, retries with back-off on the fake clock,
// stops by pause, cancel and shut-down, history rows and log lines.
#include "tests/engine/engine_fixture.hpp"

#include "core/async/timeout.hpp"
#include "core/db/transaction.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

using S = JobState;
using namespace std::chrono_literals;

// The engine is built from options_ and starts at the first run_to or start_engine call, so a test
// sets its options_ before that.
class Runner : public EngineTest {
 protected:
  // Jobs refer to a site by its id, X or Y. The longer name is what a history row shows, which
  // OutcomesBecomeFinalStates checks.
  void SetUp() override {
    add_site("X", "Files at X");
    add_site("Y", "Files at Y");
  }
  // A failed read marks the test as failed and gives an empty list, so a caller can poll size()
  // without touching an error. Rows come newest first.
  std::vector<HistoryEntry> history() {
    auto h = store_->list_history("", 1000, 0);
    EXPECT_TRUE(h.has_value());
    return h ? *h : std::vector<HistoryEntry>{};
  }
  // Enqueues one download of X and waits until its runner has written a state that ends the run.
  TransferJob run_to(const std::string& id, S state, std::function<void(TransferJob&)> edit = {}) {
    auto j = file_job(id, "X");
    j.bytes_total = 100;
    if (edit) edit(j);
    insert(j);
    // A test may call this for several jobs. The first call starts the engine, later ones reuse
    // it, and wake() makes it look at the row just inserted.
    if (!engine_) start_engine();
    engine_->wake();
    EXPECT_TRUE(state_becomes(id, state)) << to_text(job(id).state);
    // The stored state and the engine's running set change separately, so both are awaited before
    // the row is read for the checks.
    EXPECT_TRUE(eventually([&] { return !engine_->is_running(id); }));
    return job(id);
  }
};

TEST_F(Runner, OutcomesBecomeFinalStates) {
  struct Case {
    const char* id;
    Result<StepOutcome> answer;
    S state;
    std::optional<std::string> error, code;
  };
  ConflictInfo info{10, 1, 20, 2};
  // A skip ends Completed like a plain success, yet keeps an error text and the code SKIPPED. The
  // state alone does not tell the two apart.
  Case cases[] = {
      {"done", StepOutcome{StepDone{}}, S::Completed, std::nullopt, std::nullopt},
      {"skip", StepOutcome{StepSkipped{"destination exists"}}, S::Completed, "skipped: destination exists",
       "SKIPPED"},
      {"ask", StepOutcome{StepConflict{info}}, S::Conflict, std::nullopt, std::nullopt},
      {"auth", fail(CoreError::auth("bad password")), S::Failed, "authentication failed: bad password",
       "AUTH_FAILED"},
  };
  LogCapture log;
  for (auto& c : cases)
    body_->answer(c.id, c.answer);
  for (auto& c : cases) {
    const TransferJob j = run_to(c.id, c.state);
    EXPECT_EQ(j.error, c.error) << c.id;
    EXPECT_EQ(j.error_code, c.code) << c.id;
    EXPECT_TRUE(j.started_at.has_value());
  }
  // The scripted StepDone carries no byte count, so these 100 bytes come from the bytes_total that
  // run_to put on the row.
  EXPECT_EQ(job("done").bytes_done, 100u);
  EXPECT_TRUE(job("done").finished_at.has_value());
  EXPECT_EQ(job("ask").conflict, info);
  // A conflict ends the run but not the job, so the row has a start time and no finish time.
  EXPECT_FALSE(job("ask").finished_at.has_value());
  // The one failed try is counted even though an authentication error is never put into RetryWait.
  EXPECT_EQ(job("auth").attempts, 1u);

  ASSERT_TRUE(eventually([&] { return history().size() == 3; }));  // conflict writes none
  auto rows = history();
  // Keyed by source path so that the checks do not depend on the order in which the rows were
  // written.
  std::map<std::string, HistoryEntry> by_source;
  for (auto& r : rows)
    by_source[r.source] = r;
  EXPECT_EQ(by_source["/remote/done"].result, "completed");
  EXPECT_EQ(by_source["/remote/done"].bytes, 100);
  EXPECT_EQ(by_source["/remote/done"].site, "Files at X");
  EXPECT_EQ(by_source["/remote/done"].destination, "/local/done");
  EXPECT_FALSE(by_source["/remote/done"].error.has_value());
  EXPECT_EQ(by_source["/remote/skip"].result, "skipped");
  EXPECT_EQ(by_source["/remote/skip"].error, "skipped: destination exists");
  EXPECT_EQ(by_source["/remote/auth"].result, "failed");

  EXPECT_TRUE(logged(log, log::Level::Info, "transfer: starting download done"));
  EXPECT_TRUE(logged(log, log::Level::Info, "transfer: finished skip"));
  EXPECT_TRUE(logged(log, log::Level::Error, "transfer: auth failed: authentication failed: bad password"));
}

TEST_F(Runner, RetryableErrorsWaitWithBackOffThenFail) {
  // The delay is picked from a range. Answering its upper end makes each wait an exact number, and
  // this has to be set before run_to builds the engine.
  options_.pick = [](std::uint64_t, std::uint64_t hi) { return hi; };
  LogCapture log;
  body_->answer("flaky", fail(CoreError::connection("reset by peer")));
  TransferJob j = run_to("flaky", S::RetryWait);
  EXPECT_EQ(j.attempts, 1u);
  EXPECT_EQ(j.error_code, "CONNECTION");
  // The fake clock stands still until the test advances it, so the due time can be compared
  // exactly: now plus 2 seconds after the first failure.
  EXPECT_EQ(j.next_attempt_at, clock_->unix_now() + 2);
  EXPECT_TRUE(logged(log, log::Level::Warn,
                     "transfer: flaky failed (attempt 1/5), retrying: connection error: reset by peer"));
  EXPECT_TRUE(history().empty());  // a wait is not an end

  // Each wait is over only when the clock says so; the fifth failure is final.
  const std::int64_t waits[] = {2, 4, 8, 16};  // the longest of each range (the pick answers its top)
  // For attempt 2, waits[0] - 1 = 1 second passes and the count must still be 1. One more second
  // starts the second try, whose failure sets a wait of waits[1] = 4 seconds.
  for (std::uint32_t attempt = 2; attempt <= 5; ++attempt) {
    clock_->advance(std::chrono::seconds(waits[attempt - 2] - 1));
    engine_->wake();
    // That nothing happens cannot be polled for, so the engine gets some real time in which a
    // retry started too early would show.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(job("flaky").attempts, attempt - 1);
    clock_->advance(1s);
    ASSERT_TRUE(eventually([&] { return job("flaky").attempts == attempt; }));
    // The fifth failure has no wait after it, and waits[4] would lie past the end of the array.
    if (attempt == 5) break;
    ASSERT_TRUE(state_becomes("flaky", S::RetryWait));
    EXPECT_EQ(job("flaky").next_attempt_at, clock_->unix_now() + waits[attempt - 1]);
  }
  ASSERT_TRUE(state_becomes("flaky", S::Failed));
  j = job("flaky");
  EXPECT_EQ(j.attempts, 5u);
  EXPECT_TRUE(j.finished_at.has_value());
  // Five tries leave a single row, because the waits between them write none.
  ASSERT_TRUE(eventually([&] { return history().size() == 1; }));
  EXPECT_EQ(history()[0].result, "failed");
}

// The kind inside an I/O error matters too: a timeout is tried again, a denied permission is not.
// The clock is never advanced, so jobs in RetryWait stay there.
TEST_F(Runner, WhichErrorsAreRetried) {
  struct Case {
    const char* id;
    CoreError error;
    S state;
  } cases[] = {
      {"timed-out", CoreError::io_error({IoKind::TimedOut, "timed out"}), S::RetryWait},
      {"denied", CoreError::io_error({IoKind::PermissionDenied, "denied"}), S::Failed},
      {"integrity", CoreError::integrity("size mismatch"), S::RetryWait},
      {"missing", CoreError::not_found("source /a no longer exists"), S::Failed},
  };
  for (auto& c : cases) {
    body_->answer(c.id, fail(c.error));
    EXPECT_EQ(run_to(c.id, c.state).state, c.state) << c.id;
  }
  // A connection error is normally retried, but with a limit of one try the first failure is
  // already the last.
  body_->answer("once", fail(CoreError::connection("x")));
  EXPECT_EQ(run_to("once", S::Failed, [](TransferJob& j) { j.max_attempts = 1; }).attempts, 1u);
}

TEST_F(Runner, AResumedJobKeepsItsFirstStart) {
  auto j = file_job("again", "X");
  // The row looks as five failed tries would leave it. Resuming must clear the error and the count
  // but not the first start time.
  j.state = S::Failed;
  j.started_at = 1234;
  j.error = "connection error: x";
  j.error_code = "CONNECTION";
  j.attempts = 5;
  insert(j);
  // Holding the body keeps the job in the middle of its run, so the row can be read before an end
  // is written over it.
  body_->set_hold(true);
  start_engine();
  ASSERT_TRUE(engine_->resume("again").has_value());
  ASSERT_TRUE(eventually([&] { return body_->waiting() == 1; }));
  const TransferJob running = job("again");
  EXPECT_EQ(running.state, S::Preparing);
  EXPECT_EQ(running.started_at, 1234);
  EXPECT_FALSE(running.error.has_value());
  EXPECT_FALSE(running.error_code.has_value());
  // The count starts again from zero, so a resumed job has all its tries before it.
  EXPECT_EQ(running.attempts, 0u);
  body_->set_hold(false);
  ASSERT_TRUE(state_becomes("again", S::Completed));
}

TEST_F(Runner, PausedOrCancelledWhileConnecting) {
  connector_->hold("X");
  start_engine();
  auto down = file_job("p", "X");
  insert(down);
  engine_->wake();
  ASSERT_TRUE(eventually([&] { return connector_->waiting() == 1; }));
  ASSERT_TRUE(engine_->pause("p").has_value());
  ASSERT_TRUE(state_becomes("p", S::Paused));
  // The pause arrived while the connection was still being made, so the transfer body must never
  // have been entered.
  EXPECT_EQ(body_->started(), 0);

  local_->add_file("/local/c.zavpart", "partial");
  insert(file_job("c", "X"));
  engine_->wake();
  ASSERT_TRUE(eventually([&] { return connector_->waiting() == 1; }));
  ASSERT_TRUE(engine_->cancel("c").has_value());
  ASSERT_TRUE(state_becomes("c", S::Cancelled));
  EXPECT_TRUE(job("c").finished_at.has_value());
  EXPECT_TRUE(eventually([&] { return !local_->kind("/local/c.zavpart").has_value(); }));
  // One row for the two jobs: the cancel wrote it, the pause did not.
  ASSERT_TRUE(eventually([&] { return history().size() == 1; }));
  EXPECT_EQ(history().back().result, "cancelled");
}

TEST_F(Runner, ACancelledUploadRemovesItsPartialWithoutAPrompt) {
  auto site = connector_->add_site("X");
  site->add_file("/remote/up.zavpart", "half");
  body_->set_hold(true);
  start_engine();
  insert(file_job("up", "X", Direction::Upload));
  engine_->wake();
  // Once the body waits, the job already holds its connection. That is the single connect counted
  // at the end.
  ASSERT_TRUE(eventually([&] { return body_->waiting() == 1; }));
  ASSERT_TRUE(engine_->cancel("up").has_value());
  ASSERT_TRUE(state_becomes("up", S::Cancelled));
  // Checked without polling: the remote partial file must be gone by the time the row says
  // Cancelled.
  EXPECT_FALSE(site->kind("/remote/up.zavpart").has_value());
  // The job's own connection did it: nobody connected again, so nobody could be asked to log in.
  EXPECT_EQ(connector_->connects("X"), 1);
}

TEST_F(Runner, ShutDownPutsRunningJobsBackAndKeepsTheirPartialFiles) {
  body_->set_hold(true);
  // Makes the held job reach Active. Without it a held job stays in Preparing, as in
  // AResumedJobKeepsItsFirstStart.
  body_->mark_active(true);
  local_->add_file("/local/s.zavpart", "partial");
  start_engine();
  insert(file_job("s", "X"));
  engine_->wake();
  ASSERT_TRUE(eventually([&] { return body_->waiting() == 1; }));
  EXPECT_EQ(job("s").state, S::Active);
  engine_->shutdown();
  // A shut-down is neither a failure nor an end: the job goes back to the queue with no try
  // counted, no history row and its partial file left for the next run.
  ASSERT_TRUE(state_becomes("s", S::Queued));
  EXPECT_EQ(local_->content("/local/s.zavpart"), "partial");
  EXPECT_EQ(job("s").attempts, 0u);
  EXPECT_TRUE(history().empty());
}

TEST_F(Runner, AFailureCausedByTheStopIsStillAStop) {
  // An operation cut short may report its own error instead of "cancelled": the stop decides.
  options_.file_body = [](std::shared_ptr<Engine>, TransferJob, RemoteFsPtr, RemoteFsPtr,
                          CancellationToken token) -> Task<Result<StepOutcome>> {
    (void)co_await sleep_for(std::chrono::hours(1), token);
    co_return fail(CoreError::io_error({IoKind::Other, "operation aborted"}));
  };
  start_engine();
  insert(file_job("cut", "X"));
  engine_->wake();
  ASSERT_TRUE(eventually([&] { return engine_->is_running("cut") && job("cut").state == S::Preparing; }));
  ASSERT_TRUE(engine_->pause("cut").has_value());
  ASSERT_TRUE(state_becomes("cut", S::Paused));
  EXPECT_EQ(job("cut").attempts, 0u);
}

TEST_F(Runner, ACopyWhoseDestinationFailsGivesTheSourceBack) {
  connector_->fail_with("Y", CoreError::connection("no route"));
  auto j = run_to("copy", S::RetryWait, [](TransferJob& c) {
    c.direction = Direction::Copy;
    c.dest_profile_id = "Y";
  });
  EXPECT_EQ(j.error, "connection error: no route");
  // X was connected before Y refused. The source connection has to return to the pool, or each
  // failed copy would keep one.
  EXPECT_EQ(engine_->pooled_count("X"), 1u);
}

// A file job starts from the engine's own copy of its row while "preparing" is committed. Where
// another process changed the row since (here the destination, behind the engine's back), the
// step has only looked: the file goes where the stored row says, and nothing is written where the
// copy said.
TEST_F(Runner, AStartFromAStaleCopyOfTheRowFollowsTheStoredRow) {
  options_.file_body = nullptr;
  auto site = add_site("Z");
  site->add_dir("/r");
  local_->add_dir("/l");
  local_->add_file("/l/f", "new bytes", 1000);
  // The engine is made but not started, so enqueue gives it a copy of the row and nothing runs
  // until the stored row has been changed.
  make_engine();
  NewTransfer r;
  r.direction = Direction::Upload;
  r.profile_id = "Z";
  r.local_path = "/l/f";
  r.remote_path = "/r/f";
  r.size = 9;
  auto added = engine_->enqueue({r});
  ASSERT_TRUE(added.has_value());
  const std::string id = added->front().id;
  TransferJob row = job(id);
  row.remote_path = "/r/g";
  ASSERT_TRUE(store_->update_job(row).has_value());
  ASSERT_TRUE(engine_->start(rt_.executor()).has_value());
  ASSERT_TRUE(state_becomes(id, S::Completed)) << to_text(job(id).state);
  EXPECT_EQ(site->content("/r/g"), "new bytes");
  EXPECT_FALSE(site->kind("/r/f"));
  const FsOp writes[] = {FsOp::Mkdir, FsOp::RemoveFile, FsOp::Rename, FsOp::Upload, FsOp::CreateDirAll};
  for (const FsCall& c : site->calls()) {
    if (std::find(std::begin(writes), std::end(writes), c.op) != std::end(writes)) {
      // rfind with position 0 tests for a prefix: /r/g and /r/g.zavpart pass, while a write to
      // /r/f, its partial file or the folder /r itself fails the test.
      EXPECT_EQ(c.path.rfind("/r/g", 0), 0u) << fs_op_name(c.op) << " " << c.path;
    }
  }
  // Turning to the stored row does not count as a failed try.
  EXPECT_EQ(job(id).attempts, 0u);
}

TEST_F(Runner, ARemovedJobEndsQuietly) {
  body_->set_hold(true);
  LogCapture log;
  start_engine();
  insert(file_job("gone", "X"));
  engine_->wake();
  ASSERT_TRUE(eventually([&] { return body_->waiting() == 1; }));
  // The row disappears while the job is running, so the runner finds nothing to update when the
  // body returns. That must not be logged as an error.
  ASSERT_TRUE(store_->remove_job_with_children("gone").has_value());
  body_->set_hold(false);
  ASSERT_TRUE(eventually([&] { return !engine_->is_running("gone"); }));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(log.messages(log::Level::Error).empty());
}

TEST_F(Runner, AJobOfADeletedSiteNamesItSo) {
  body_->answer("orphan", fail(CoreError::auth("no")));
  run_to("orphan", S::Failed);
  ASSERT_TRUE(store_->delete_profile("Y").has_value());
  run_to("copy", S::Completed, [](TransferJob& j) {
    j.direction = Direction::Copy;
    j.dest_profile_id = "Y";
  });
  ASSERT_TRUE(eventually([&] { return history().size() == 2; }));
  // The newest row comes first, so this is the copy. Its destination profile was deleted before
  // the run, and the row gets this text in place of a name.
  EXPECT_EQ(history()[0].dest_site, "deleted site");
}

}  // namespace
}  // namespace zav::test

namespace zav::test {
namespace {

class History : public EngineTest {};

TEST_F(History, TheRowThatReaches20500TrimsTheOldest500) {
  add_site("X");
  // 20499 earlier rows, written in one go.
  ASSERT_TRUE(store_
                  ->with_connection([](db::Connection& db) -> Status {
                    // One transaction covers all the inserts; otherwise each of the 20499 would be
                    // a commit of its own.
                    ZAV_TRY(auto tx, db::Transaction::begin(db));
                    ZAV_TRY(
                        auto s,
                        db.prepare("INSERT INTO history(finished_at, direction, site, source, destination, "
                                   "bytes, seconds, result) VALUES (1, 'upload', 's', 'a', 'b', 0, 0, "
                                   "'completed')"));
                    for (int i = 0; i < 20499; ++i) {
                      ZAV_TRY_VOID(s.run());
                      ZAV_TRY_VOID(s.reset());
                    }
                    return tx.commit();
                  })
                  .has_value());
  start_engine();
  insert(file_job("last", "X"));
  engine_->wake();
  ASSERT_TRUE(state_becomes("last", S::Completed));
  auto range = [&] {
    return store_->with_connection([](db::Connection& db) -> Result<std::pair<std::int64_t, std::int64_t>> {
      ZAV_TRY(auto s, db.prepare("SELECT MIN(id), COUNT(*) FROM history"));
      ZAV_TRY(bool row, s.step());
      if (!row) return std::pair<std::int64_t, std::int64_t>{0, 0};
      ZAV_TRY(auto lo, s.int64(0));
      ZAV_TRY(auto n, s.int64(1));
      return std::pair{lo, n};
    });
  };
  // Polled because the trim may come after the job's final state can be seen.
  ASSERT_TRUE(eventually([&] { return range()->second == 20000; }));
  // The job's row is number 20500. Trimming to 20000 removes ids 1 to 500, which leaves 501 as the
  // lowest.
  EXPECT_EQ(range()->first, 501);
  EXPECT_EQ((*store_->list_history("", 1, 0))[0].source, "/remote/last");
}

}  // namespace
}  // namespace zav::test
