/*
 * Checks the step that hashes a source file and its staged copy and compares the two SHA-256
 * digests before a transfer may finish. The fixture keeps both sides in memory, holds the job row
 * in a fake host and collects log lines through a sink registered for the length of one test. Most
 * tests go through verify(), which runs verify_transfer to its result; the last one drives
 * transfer_step, so the digest check runs inside a whole transfer. A test that edits the job
 * stores it again with set_row before running, so the job passed in and the host's row agree.
 */
#include "core/engine/verify.hpp"

#include "core/async/cancel.hpp"
#include "core/engine/transfer_step.hpp"
#include "core/log/logger.hpp"
#include "tests/support/fake_step_host.hpp"
#include "tests/support/memory_fs.hpp"
#include "tests/support/task_runner.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace zav {
namespace {

using test::FakeStepHost;
using test::MemoryFs;

// SHA-256 of the empty input and of "abc".
constexpr std::string_view kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Stores an event as level name, space, message: level info with "transfer: verified ..." becomes
// "info transfer: verified ...", the form the tests compare against.
class Lines final : public log::Sink {
 public:
  void write(const log::Event& e) override {
    // Guards the vector should events arrive from more than one thread at a time.
    std::lock_guard lock(mu);
    all.push_back(std::string(log::level_name(e.level)) + " " + std::string(e.message));
  }
  std::mutex mu;
  std::vector<std::string> all;
};

class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::add_sink(lines);
    job.id = "job-1";
    job.direction = Direction::Upload;
    job.local_path = "/src/notes.txt";
    job.remote_path = "/dst/notes.txt";
    job.state = JobState::Active;
    host.set_row(job);
  }
  // Without this the sink would stay registered and go on collecting events from later tests.
  void TearDown() override { log::remove_sink(lines); }

  Result<std::string> verify(bool remove = true, CancellationToken cancel = {}) {
    VerifyTarget target{src, "/src/notes.txt", dst, "/dst/notes.txt.zavpart", remove};
    return tasks.run(verify_transfer(host, job, std::move(target), std::move(cancel)));
  }

  test::TaskRunner tasks;
  std::shared_ptr<Lines> lines = std::make_shared<Lines>();
  std::shared_ptr<MemoryFs> src = MemoryFs::make();
  std::shared_ptr<MemoryFs> dst = MemoryFs::make();
  TransferJob job;
  // Starts with a blank job that SetUp replaces. It has to stay below src, because members are
  // initialised in declaration order and this initialiser reads src.
  FakeStepHost host{TransferJob{}, src};
};

TEST_F(VerifyTest, EqualDigestsAnswerTheSourceDigestAndLogIt) {
  src->add_file("/src/notes.txt", "abc");
  dst->add_file("/dst/notes.txt.zavpart", "abc");
  EXPECT_EQ(verify(), Result<std::string>(std::string(kAbc)));
  // Success leaves the row in Verifying; moving it further is not part of verify_transfer.
  EXPECT_EQ(host.row().state, JobState::Verifying);
  EXPECT_NE(std::find(lines->all.begin(), lines->all.end(),
                      "info transfer: verified notes.txt sha256=" + std::string(kAbc)),
            lines->all.end());
}

TEST_F(VerifyTest, EmptyFilesVerify) {
  src->add_file("/src/notes.txt", "");
  dst->add_file("/dst/notes.txt.zavpart", "");
  EXPECT_EQ(verify(), Result<std::string>(std::string(kEmpty)));
}

TEST_F(VerifyTest, OneByteDifferentRemovesTheStagedFileAndFails) {
  for (bool remove : {true, false}) {
    src->add_file("/src/notes.txt", "abc");
    dst->add_file("/dst/notes.txt.zavpart", "abd");
    // The first pass leaves the row in Verifying and deletes the staged file, so both are set up
    // afresh for the second.
    host.set_row(job);
    auto r = verify(remove);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, CoreError::Kind::Integrity);
    EXPECT_TRUE(
        r.error().detail.starts_with("SHA-256 mismatch (source " + std::string(kAbc) + ", destination "))
        << r.error().detail;
    EXPECT_TRUE(r.error().message().starts_with("integrity check failed: SHA-256 mismatch"));
    // The staged file survives exactly when remove is false; the error is the same either way.
    EXPECT_EQ(dst->kind("/dst/notes.txt.zavpart").has_value(), !remove);
    const std::string& line = lines->all.back();
    EXPECT_TRUE(
        line.starts_with("error transfer: SHA-256 mismatch for notes.txt (source " + std::string(kAbc)))
        << line;
  }
}

TEST_F(VerifyTest, ReadFailuresPassOnAndKeepTheStagedFile) {
  src->add_file("/src/notes.txt", "abc");
  dst->add_file("/dst/notes.txt.zavpart", "abc");
  dst->fail_next(test::FsOp::Download, CoreError::connection("gone"));
  EXPECT_EQ(verify(), Result<std::string>(fail(CoreError::connection("gone"))));
  EXPECT_TRUE(dst->kind("/dst/notes.txt.zavpart"));
  src->fail_next(test::FsOp::Download, CoreError::permission("/src/notes.txt"));
  // Both reads fail here, which pins down which of the two errors is answered.
  dst->fail_next(test::FsOp::Download, CoreError::connection("gone"));
  EXPECT_EQ(verify(), Result<std::string>(fail(CoreError::permission("/src/notes.txt"))))
      << "the source's error first";
}

TEST_F(VerifyTest, CancelledWhileReadingEndsCancelled) {
  src->add_file("/src/notes.txt", std::string(3 * 1024 * 1024, 'x'));
  dst->add_file("/dst/notes.txt.zavpart", std::string(3 * 1024 * 1024, 'x'));
  CancellationToken cancel;
  // Cancelled before the call, so the outcome does not depend on timing. Both sides hold the same
  // 3,145,728 bytes, so a run that ignored the token would answer a digest instead.
  cancel.cancel();
  EXPECT_EQ(verify(true, cancel), Result<std::string>(fail(CoreError::cancelled())));
  EXPECT_TRUE(dst->kind("/dst/notes.txt.zavpart"));
}

TEST_F(VerifyTest, RefusedMoveToVerifyingEndsBeforeReading) {
  src->add_file("/src/notes.txt", "abc");
  dst->add_file("/dst/notes.txt.zavpart", "abc");
  job.state = JobState::Paused;
  host.set_row(job);
  EXPECT_EQ(verify(),
            Result<std::string>(fail(CoreError::invalid("cannot move a paused transfer to verifying"))));
  // The state change comes first, so a refusal costs no read of the source.
  EXPECT_EQ(src->count(test::FsOp::Download), 0u);
}

// Through the step: the digest lands on the row; a corrupted staged file fails the job and a later
// attempt starts from zero.
TEST_F(VerifyTest, StepStoresTheDigestOrRestartsAfterAMismatch) {
  src->add_file("/src/notes.txt", "abc");
  dst->add_dir("/dst");
  auto site = dst;
  job.state = JobState::Preparing;
  job.verify = true;
  job.conflict_policy = ConflictPolicy::Overwrite;
  host.set_row(job);
  EXPECT_EQ(tasks.run(transfer_step(host, job, site, nullptr, {})),
            Result<StepOutcome>(StepOutcome{StepDone{}}));
  EXPECT_EQ(host.row().digest, std::string(kAbc));
  EXPECT_EQ(dst->content("/dst/notes.txt"), "abc");

  // Corrupt the staged file right before the verification starts.
  ASSERT_TRUE(tasks.run(dst->remove_file("/dst/notes.txt")));
  host.set_row(job);
  host.before_change([this](TransferJob& row) {
    // "abX" has the same length as "abc", so a size comparison could not tell them apart and the
    // digest has to.
    if (row.state == JobState::Active) dst->add_file("/dst/notes.txt.zavpart", "abX");
  });
  auto r = tasks.run(transfer_step(host, job, site, nullptr, {}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, CoreError::Kind::Integrity);
  EXPECT_FALSE(dst->kind("/dst/notes.txt.zavpart"));
  EXPECT_FALSE(dst->kind("/dst/notes.txt"));
  EXPECT_EQ(host.source_marks().size(), 0u) << "nothing left to resume";
}

}  // namespace
}  // namespace zav
