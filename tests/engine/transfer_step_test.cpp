#include "core/engine/transfer_step.hpp"

#include "core/async/cancel.hpp"
#include "core/engine/durability_batcher.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/log/logger.hpp"
#include "tests/support/fake_step_host.hpp"
#include "tests/support/forwarding_fs.hpp"
#include "tests/support/memory_fs.hpp"
#include "tests/support/site_builder.hpp"
#include "tests/support/task_runner.hpp"
#include "tests/support/test_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <sys/stat.h>

namespace zav {

void PrintTo(const CoreError& e, std::ostream* os) {
  *os << e.debug();
}

namespace {

using test::FakeStepHost;
using test::FsCall;
using test::FsOp;
using test::MemoryFs;

std::string bytes_of(std::size_t n, char salt = 'a') {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(salt + (i * 13) % 23);
  return s;
}

class CaptureSink final : public log::Sink {
 public:
  void write(const log::Event& e) override {
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(log::level_name(e.level)) + " " + std::string(e.target) + ": " +
                     std::string(e.message));
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool has(std::string_view text) {
    auto all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TransferJob make_job(Direction direction, std::string local, std::string remote) {
  TransferJob j;
  j.id = "job-1";
  j.profile_id = "site-1";
  j.direction = direction;
  j.local_path = std::move(local);
  j.remote_path = std::move(remote);
  j.state = JobState::Preparing;
  j.conflict_policy = ConflictPolicy::Overwrite;
  return j;
}

class TransferStepTest : public ::testing::Test {
 protected:
  void SetUp() override { log::add_sink(logs); }
  void TearDown() override { log::remove_sink(logs); }

  Result<StepOutcome> run(const TransferJob& j, RemoteFsPtr dest_site = nullptr,
                          CancellationToken cancel = {}) {
    host->set_row(j);
    return tasks.run(transfer_step(*host, j, site, std::move(dest_site), std::move(cancel)));
  }
  // The first update that moved the job to "active".
  std::optional<TransferJob> active_update() const {
    for (const auto& u : host->updates())
      if (u.state == JobState::Active) return u;
    return std::nullopt;
  }

  test::TaskRunner tasks;
  std::shared_ptr<CaptureSink> logs = std::make_shared<CaptureSink>();
  std::shared_ptr<MemoryFs> site = MemoryFs::make();
  std::shared_ptr<MemoryFs> local = local_tree();
  static std::shared_ptr<MemoryFs> local_tree() {
    auto fs = MemoryFs::make();
    fs->add_dir("/l");
    return fs;
  }
  std::unique_ptr<FakeStepHost> host = std::make_unique<FakeStepHost>(TransferJob{}, local);
  void reset_host(RemoteFsPtr fs) { host = std::make_unique<FakeStepHost>(TransferJob{}, std::move(fs)); }
};

const Result<StepOutcome> kDone = StepOutcome{StepDone{}};

TEST_F(TransferStepTest, DownloadResumesAStagedFile) {
  const std::string data = bytes_of(100);
  site->add_file("/r/report.pdf", data);
  local->add_file("/l/report.pdf.zavpart", data.substr(0, 40));
  EXPECT_EQ(run(make_job(Direction::Download, "/l/report.pdf", "/r/report.pdf")), kDone);
  EXPECT_EQ(local->content("/l/report.pdf"), data);
  EXPECT_FALSE(local->kind("/l/report.pdf.zavpart"));
  EXPECT_EQ(site->calls().back(), (FsCall{FsOp::Download, "/r/report.pdf", "offset=40"}));
  ASSERT_TRUE(active_update());
  EXPECT_EQ(active_update()->bytes_done, 40u);
  EXPECT_EQ(active_update()->bytes_total, 100u);
  EXPECT_TRUE(logs->has("info zav_core::engine: transfer: resuming report.pdf at 40 of 100 bytes"));
  EXPECT_EQ(host->row().bytes_done, 100u);
  EXPECT_EQ(host->source_marks().size(), 0u);
}

TEST_F(TransferStepTest, StagedFileLargerThanTheSourceStartsAgain) {
  const std::string data = bytes_of(100);
  site->add_file("/r/a.bin", data);
  local->add_file("/l/a.bin.zavpart", bytes_of(120, 'k'));
  EXPECT_EQ(run(make_job(Direction::Download, "/l/a.bin", "/r/a.bin")), kDone);
  EXPECT_EQ(local->content("/l/a.bin"), data);
  EXPECT_EQ(site->calls().back(), (FsCall{FsOp::Download, "/r/a.bin", "offset=0"}));
  EXPECT_FALSE(logs->has("resuming"));
}

// A partial file is continued only with the bytes of the source it was started from.
TEST_F(TransferStepTest, ChangedSourceDiscardsThePartialFile) {
  struct Case {
    std::string name;
    std::optional<SourceMark> mark;               // remembered by an earlier attempt
    std::optional<std::uint64_t> bytes_total;     // recorded on the row by an earlier attempt
    std::optional<std::int64_t> source_modified;  // likewise
    bool resumes;
  };
  const std::vector<Case> cases = {
      {"same mark", SourceMark{100, 1000}, 100, 1000, true},
      {"newer source, same size", SourceMark{100, 999}, 100, 999, false},
      {"size changed", SourceMark{90, 1000}, 90, 1000, false},
      {"after a restart, row size and time match", std::nullopt, 100, 1000, true},
      {"after a restart, row size matches, time differs", std::nullopt, 100, 999, false},
      {"after a restart, row time matches, size differs", std::nullopt, 80, 1000, false},
      {"after a restart, row without a time, size matches", std::nullopt, 100, std::nullopt, true},
      {"after a restart, row without a time, size differs", std::nullopt, 80, std::nullopt, false},
      {"nothing recorded", std::nullopt, std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    site = MemoryFs::make();
    local = local_tree();
    reset_host(local);
    const std::string data = bytes_of(100);
    site->add_file("/r/f", data, 1000);
    local->add_file("/l/f.zavpart", bytes_of(40, 'q'));  // not the source's first bytes
    if (c.mark) host->source_marks().remember("job-1", *c.mark);
    auto j = make_job(Direction::Download, "/l/f", "/r/f");
    j.bytes_total = c.bytes_total;
    j.source_modified = c.source_modified;
    EXPECT_EQ(run(j), kDone) << c.name;
    EXPECT_EQ(site->calls().back().other, c.resumes ? "offset=40" : "offset=0") << c.name;
    if (!c.resumes) {
      EXPECT_EQ(local->content("/l/f"), data) << c.name;
    }
    // The row carries the mark of the source the staged bytes came from, for a run after a restart.
    ASSERT_TRUE(active_update()) << c.name;
    EXPECT_EQ(active_update()->bytes_total, 100u) << c.name;
    EXPECT_EQ(active_update()->source_modified, 1000) << c.name;
  }
}

// A first try at a site looks at no staged file: what is staged there is not this job's (a
// stale partial is overwritten from byte 0, never continued), and the bytes written are its size.
// A later try still looks and continues what its own source left.
TEST_F(TransferStepTest, FirstUploadToASiteLooksAtNoStagedFile) {
  const std::string data = bytes_of(100);
  for (bool retried : {false, true}) {
    site = MemoryFs::make();
    local = local_tree();
    reset_host(local);
    local->add_file("/l/f", data, 1000);
    site->add_dir("/r");
    site->add_file("/r/f.zavpart", retried ? data.substr(0, 40) : bytes_of(40, 'q'));
    auto j = make_job(Direction::Upload, "/l/f", "/r/f");
    if (retried) {
      j.attempts = 1;
      j.bytes_total = 100;
      j.source_modified = 1000;
    }
    EXPECT_EQ(run(j), kDone) << retried;
    EXPECT_EQ(site->content("/r/f"), data) << retried;
    EXPECT_FALSE(site->kind("/r/f.zavpart")) << retried;
    const std::vector<FsCall> first = {{FsOp::Stat, "/r/f", ""},
                                       {FsOp::Upload, "/r/f.zavpart", "offset=0"},
                                       {FsOp::Rename, "/r/f.zavpart", "/r/f"}};
    if (!retried) {
      EXPECT_EQ(site->calls(), first);
    } else {
      EXPECT_EQ(site->count(FsOp::Stat), 3u) << "the destination, the staged file, its size";
      EXPECT_EQ(site->calls()[2], (FsCall{FsOp::Upload, "/r/f.zavpart", "offset=40"}));
    }
  }
}

// Without a look at the staged file, a source that grew while it was read still fails its size
// check (by the bytes written), and the staged file goes.
TEST_F(TransferStepTest, FirstUploadOfASourceThatGrewFailsItsSizeCheck) {
  site->add_dir("/r");
  local->add_file("/l/g", bytes_of(600000));
  local->on_stat([](Entry& e) {
    if (e.path == "/l/g") e.size = 500000;
  });
  auto r = run(make_job(Direction::Upload, "/l/g", "/r/g"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::integrity("size mismatch: expected 500000 bytes, destination has 600000"));
  EXPECT_FALSE(site->kind("/r/g.zavpart"));
  EXPECT_FALSE(site->kind("/r/g"));
}

// A first try whose folder job saw the name free does not look at its destination; it puts the
// file there only where nothing is. A file made there meanwhile stays, and so does the staged
// file; the next try looks and follows the policy.
TEST_F(TransferStepTest, ANameSeenFreeIsTakenOnlyWhereNothingIs) {
  site = MemoryFs::make({.rename_replaces = false});
  site->add_dir("/r");
  local->add_file("/l/f", "new", 1000);
  host->free_destinations().note({"job-1"});
  auto j = make_job(Direction::Upload, "/l/f", "/r/f");
  j.conflict_policy = ConflictPolicy::Ask;
  EXPECT_EQ(run(j), kDone);
  EXPECT_EQ(site->content("/r/f"), "new");
  const std::vector<FsCall> calls = {{FsOp::Upload, "/r/f.zavpart", "offset=0"},
                                     {FsOp::Rename, "/r/f.zavpart", "/r/f"}};
  EXPECT_EQ(site->calls(), calls);
  EXPECT_EQ(host->free_destinations().size(), 0u) << "taken once";

  site->add_file("/r/g", "someone's", 900);
  local->add_file("/l/g", "mine", 1000);
  host->free_destinations().note({"job-1"});
  auto r = run(make_job(Direction::Upload, "/l/g", "/r/g"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::transfer("/r/g appeared while the file was sent; looking again"));
  EXPECT_TRUE(r.error().retryable());
  EXPECT_EQ(site->content("/r/g"), "someone's");
  EXPECT_EQ(site->content("/r/g.zavpart"), "mine");
  auto again = host->row();
  again.state = JobState::Preparing;
  again.attempts = 1;
  again.conflict_policy = ConflictPolicy::Ask;
  EXPECT_EQ(run(again), Result<StepOutcome>(StepOutcome{StepConflict{ConflictInfo{4, 1000, 9, 900}}}));
  EXPECT_EQ(site->content("/r/g"), "someone's");
}

// A small file from this disk under a name seen free is read with its one look: the source is
// looked at once and its bytes go out as they were read.
TEST_F(TransferStepTest, ASmallLocalSourceSeenFreeIsReadWithItsLook) {
  test::TempDir dir;
  reset_host(LocalFs::make());
  site = MemoryFs::make({.rename_replaces = false});
  site->add_dir("/r");
  const std::string up = (dir.path() / "f").string();
  const std::string data = bytes_of(5000);
  std::ofstream(up, std::ios::binary) << data;
  host->free_destinations().note({"job-1"});
  EXPECT_EQ(run(make_job(Direction::Upload, up, "/r/f")), kDone);
  EXPECT_EQ(site->content("/r/f"), data);
  EXPECT_EQ(host->row().bytes_done, 5000u);
  EXPECT_EQ(active_update()->bytes_total, 5000u);
}

// This disk, counting the looks that bring the bytes and the reads after them.
class CountingDisk final : public test::ForwardingFs {
 public:
  CountingDisk() : ForwardingFs(LocalFs::make()) {}
  Task<Result<StatAndBytes>> stat_and_read(std::string p, std::uint64_t l,
                                           const CancellationToken& c) override {
    ++looks_with_bytes;
    return inner_->stat_and_read(std::move(p), l, c);
  }
  Task<Result<std::uint64_t>> download(std::string p, std::uint64_t o, ByteSink& s,
                                       const CancellationToken& c) override {
    ++reads;
    return inner_->download(std::move(p), o, s, c);
  }
  int looks_with_bytes = 0;
  int reads = 0;
};

// A first upload of a small file from this disk is read with its look even where its name was not
// seen free (nothing can be resumed): one trip to the disk. A destination found taken leaves the
// bytes unused and the file there as it was.
TEST_F(TransferStepTest, AFirstUploadReadsItsSmallSourceWithTheLook) {
  test::TempDir dir;
  const std::string up = (dir.path() / "f").string();
  const std::string data = bytes_of(5000);
  std::ofstream(up, std::ios::binary) << data;
  for (ConflictPolicy policy : {ConflictPolicy::Overwrite, ConflictPolicy::Skip}) {
    SCOPED_TRACE(static_cast<int>(policy));
    auto disk = std::make_shared<CountingDisk>();
    reset_host(disk);
    site = MemoryFs::make();
    site->add_dir("/r");
    const bool taken = policy == ConflictPolicy::Skip;
    if (taken) site->add_file("/r/f", "someone's", 900);
    auto j = make_job(Direction::Upload, up, "/r/f");
    j.conflict_policy = policy;
    const auto expected = taken ? Result<StepOutcome>(StepOutcome{StepSkipped{"destination exists"}}) : kDone;
    EXPECT_EQ(run(j), expected);
    EXPECT_EQ(site->content("/r/f"), taken ? "someone's" : data);
    EXPECT_EQ(disk->looks_with_bytes, 1);
    EXPECT_EQ(disk->reads, 0);
  }
}

bool writes(const std::vector<FsCall>& calls) {
  return std::any_of(calls.begin(), calls.end(), [](const FsCall& c) {
    switch (c.op) {
      case FsOp::Mkdir:
      case FsOp::RemoveFile:
      case FsOp::RemoveDir:
      case FsOp::Rename:
      case FsOp::Upload:
      case FsOp::Chmod:
      case FsOp::Chown:
      case FsOp::CreateDirAll:
      case FsOp::RemoveAll:
        return true;
      default:
        return false;
    }
  });
}

// The step looks (source, destination) while the row's start may still be on its way, and writes
// nothing, neither the destination nor the row, before the host says it is stored; a start that
// was refused (the job paused meanwhile) ends the step with nothing written.
TEST_F(TransferStepTest, NothingIsWrittenBeforeTheRowsStartIsStored) {
  struct Case {
    const char* name;
    Direction direction;
    ConflictPolicy policy;
    bool taken;   // a file stands at the destination
    bool staged;  // a staged file of an earlier attempt is there
  };
  const Case cases[] = {
      {"upload to a free name", Direction::Upload, ConflictPolicy::Overwrite, false, false},
      {"upload over a file", Direction::Upload, ConflictPolicy::Overwrite, true, false},
      {"upload renamed beside a file", Direction::Upload, ConflictPolicy::Rename, true, false},
      {"download resuming a staged file", Direction::Download, ConflictPolicy::Overwrite, false, true},
  };
  const std::string data = bytes_of(3000);
  for (const Case& c : cases) {
    for (bool refused : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (refused ? ", refused" : ""));
      site = MemoryFs::make();
      site->add_dir("/r");
      local = local_tree();
      reset_host(local);
      const bool up = c.direction == Direction::Upload;
      auto& from = up ? *local : *site;
      auto& to = up ? *site : *local;
      const std::string src = up ? "/l/f" : "/r/f", dst = up ? "/r/f" : "/l/f";
      from.add_file(src, data, 1000);
      if (c.taken) to.add_file(dst, "someone's", 900);
      if (c.staged) to.add_file(dst + ".zavpart", data.substr(0, 1000), 1000);
      std::vector<FsCall> site_at_gate, local_at_gate;
      std::size_t updates_at_gate = 99;
      host->on_row_ready([&]() -> Status {
        site_at_gate = site->calls();
        local_at_gate = local->calls();
        updates_at_gate = host->updates().size();
        if (refused) return fail(CoreError::invalid("job job-1 is paused"));
        return {};
      });
      auto j = make_job(c.direction, "/l/f", "/r/f");
      j.conflict_policy = c.policy;
      const auto answer = run(j);
      EXPECT_EQ(updates_at_gate, 0u);
      EXPECT_FALSE(writes(site_at_gate));
      EXPECT_FALSE(writes(local_at_gate));
      if (refused) {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), "invalid input: job job-1 is paused");
        EXPECT_FALSE(writes(site->calls()));
        EXPECT_FALSE(writes(local->calls()));
        EXPECT_TRUE(host->updates().empty());
        EXPECT_EQ(to.content(dst), c.taken ? std::optional<std::string>("someone's") : std::nullopt);
      } else {
        EXPECT_EQ(answer, kDone);
        const std::string placed = c.policy == ConflictPolicy::Rename ? "/r/f (1)" : dst;
        EXPECT_EQ(to.content(placed), data);
        EXPECT_FALSE(host->updates().empty());
      }
    }
  }
}

// The note counts only where the file can be put in place only where nothing is.
TEST_F(TransferStepTest, ANameSeenFreeIsLookedAtWhereRenameReplaces) {
  local->add_file("/l/f", "new", 1000);
  site->add_file("/r/f", "someone's", 900);
  host->free_destinations().note({"job-1"});
  auto j = make_job(Direction::Upload, "/l/f", "/r/f");
  j.conflict_policy = ConflictPolicy::Skip;
  EXPECT_EQ(run(j), Result<StepOutcome>(StepOutcome{StepSkipped{"destination exists"}}));
  EXPECT_EQ(site->content("/r/f"), "someone's");
}

// On an object store a name seen free is looked at only for a file made there since: no look for
// a folder of that name (a key prefix, which a file may stand beside).
TEST_F(TransferStepTest, ANameSeenFreeOnAnObjectStoreIsLookedAtForAFileAlone) {
  site = MemoryFs::make({.uploads_whole_files = true, .folders_are_prefixes = true});
  site->add_dir("/r");
  local->add_file("/l/f", "new", 1000);
  host->free_destinations().note({"job-1"});
  EXPECT_EQ(run(make_job(Direction::Upload, "/l/f", "/r/f")), kDone);
  EXPECT_EQ(site->content("/r/f"), "new");
  EXPECT_EQ(site->calls().front(), (FsCall{FsOp::Stat, "/r/f", "file"}));
  EXPECT_EQ(site->count(FsOp::Upload), 1u);

  site->add_file("/r/g", "someone's", 900);
  local->add_file("/l/g", "mine", 1000);
  host->free_destinations().note({"job-1"});
  auto j = make_job(Direction::Upload, "/l/g", "/r/g");
  j.conflict_policy = ConflictPolicy::Ask;
  EXPECT_EQ(run(j), Result<StepOutcome>(StepOutcome{StepConflict{ConflictInfo{4, 1000, 9, 900}}}));
  EXPECT_EQ(site->content("/r/g"), "someone's");
}

// Where a whole-file destination's upload can refuse a taken name, a name seen free costs the upload
// alone; a file made there since is never written over: the attempt fails as retryable, claims no
// bytes, and the next one looks and follows the policy.
TEST_F(TransferStepTest, ANameSeenFreeGoesInOneRefusingUploadOnAWholeFileDestination) {
  site = MemoryFs::make({.uploads_whole_files = true, .refusing_uploads = true});
  site->add_dir("/r");
  local->add_file("/l/f", "new", 1000);
  host->free_destinations().note({"job-1"});
  EXPECT_EQ(run(make_job(Direction::Upload, "/l/f", "/r/f")), kDone);
  EXPECT_EQ(site->content("/r/f"), "new");
  const std::vector<FsCall> calls = {{FsOp::Upload, "/r/f", "offset=0 where free"}};
  EXPECT_EQ(site->calls(), calls);

  site->add_file("/r/g", "someone's", 900);
  local->add_file("/l/g", "mine", 1000);
  host->free_destinations().note({"job-1"});
  auto j = make_job(Direction::Upload, "/l/g", "/r/g");
  j.conflict_policy = ConflictPolicy::Ask;
  auto r = run(j);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::transfer("/r/g appeared while the file was sent; looking again"));
  EXPECT_TRUE(r.error().retryable());
  EXPECT_EQ(site->content("/r/g"), "someone's");
  EXPECT_EQ(host->row().bytes_done, 0u) << "nothing was written";
  auto again = host->row();
  again.state = JobState::Preparing;
  again.attempts = 1;
  EXPECT_EQ(run(again), Result<StepOutcome>(StepOutcome{StepConflict{ConflictInfo{4, 1000, 9, 900}}}));
  EXPECT_EQ(site->content("/r/g"), "someone's");
}

TEST_F(TransferStepTest, WholeFileDestinationWritesTheFinalNameAtZero) {
  site = MemoryFs::make({.uploads_whole_files = true});
  local->add_file("/l/up.txt", "fresh");
  site->add_file("/r/up.txt.zavpart", "left behind");
  EXPECT_EQ(run(make_job(Direction::Upload, "/l/up.txt", "/r/up.txt")), kDone);
  EXPECT_EQ(site->content("/r/up.txt"), "fresh");
  for (const auto& call : site->calls()) {
    EXPECT_NE(call.path, "/r/up.txt.zavpart") << fs_op_name(call.op);
    if (call.op == FsOp::Upload) {
      EXPECT_EQ(call.other, "offset=0");
    }
  }
}

TEST_F(TransferStepTest, SourceMustBeARegularFile) {
  site->add_dir("/r/folder");
  site->add_symlink("/r/link", "/r/folder");
  struct Case {
    std::string path;
    CoreError error;
  };
  const std::vector<Case> cases = {
      {"/r/gone", CoreError::not_found("source /r/gone no longer exists")},
      {"/r/folder", CoreError::path("/r/folder is not a regular file")},
      {"/r/link", CoreError::path("/r/link is not a regular file")},
  };
  for (const auto& c : cases) {
    auto r = run(make_job(Direction::Download, "/l/x", c.path));
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST_F(TransferStepTest, DestinationFolderFailsWhateverThePolicy) {
  site->add_file("/r/a", "x");
  local->add_dir("/l/a");
  for (auto policy : {ConflictPolicy::Ask, ConflictPolicy::Overwrite, ConflictPolicy::Skip,
                      ConflictPolicy::Rename, ConflictPolicy::OverwriteIfNewer}) {
    auto j = make_job(Direction::Download, "/l/a", "/r/a");
    j.conflict_policy = policy;
    auto r = run(j);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::path("destination /l/a is a folder"));
  }
}

TEST_F(TransferStepTest, ConflictPoliciesThroughTheStep) {
  struct Case {
    ConflictPolicy policy;
    std::int64_t source_time;
    Result<StepOutcome> outcome;
    std::string dest_path;  // where the new data ends up ("" when nothing is written)
    bool replaced;
  };
  const std::vector<Case> cases = {
      {ConflictPolicy::Ask, 500, StepOutcome{StepConflict{ConflictInfo{3, 500, 5, 400}}}, "", false},
      {ConflictPolicy::Skip, 500, StepOutcome{StepSkipped{"destination exists"}}, "", false},
      {ConflictPolicy::Overwrite, 500, kDone, "/l/doc.txt", true},
      {ConflictPolicy::Rename, 500, kDone, "/l/doc (1).txt", false},
      {ConflictPolicy::OverwriteIfNewer, 500, kDone, "/l/doc.txt", true},
  };
  for (const auto& c : cases) {
    site = MemoryFs::make();
    local = local_tree();
    reset_host(local);
    site->add_file("/r/doc.txt", "new", c.source_time);
    local->add_file("/l/doc.txt", "older", 400);
    auto j = make_job(Direction::Download, "/l/doc.txt", "/r/doc.txt");
    j.conflict_policy = c.policy;
    EXPECT_EQ(run(j), c.outcome) << to_text(c.policy);
    EXPECT_EQ(host->replaced("job-1"), c.replaced) << to_text(c.policy);
    if (c.dest_path.empty()) {
      EXPECT_EQ(local->content("/l/doc.txt"), "older");
      EXPECT_TRUE(host->updates().empty()) << "nothing is written for " << to_text(c.policy);
    } else {
      EXPECT_EQ(local->content(c.dest_path), "new") << to_text(c.policy);
      EXPECT_EQ(host->row().local_path, c.dest_path) << "the row names the destination written";
    }
  }
}

TEST_F(TransferStepTest, UpToDateDestinationIsSkipped) {
  site->add_file("/r/same", "12345", 700);
  local->add_file("/l/same", "abcde", 700);
  auto j = make_job(Direction::Download, "/l/same", "/r/same");
  j.conflict_policy = ConflictPolicy::OverwriteIfNewer;
  EXPECT_EQ(run(j), Result<StepOutcome>(StepOutcome{StepSkipped{"destination is up to date"}}));
}

TEST_F(TransferStepTest, WrongStagedSizeIsRemovedAndFails) {
  site->add_file("/r/s", bytes_of(100));
  local->on_stat([](Entry& e) {
    if (e.path == "/l/s.zavpart") e.size = 90;
  });
  auto r = run(make_job(Direction::Download, "/l/s", "/r/s"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::integrity("size mismatch: expected 100 bytes, destination has 90"));
  EXPECT_FALSE(local->kind("/l/s.zavpart"));
  EXPECT_FALSE(local->kind("/l/s"));
}

TEST_F(TransferStepTest, FailedCopyLeavesHowFarItGotOnTheRow) {
  site->add_file("/r/big", bytes_of(1000));
  site->fail_after_bytes(FsOp::Download, 300, CoreError::connection("reset"));
  auto r = run(make_job(Direction::Download, "/l/big", "/r/big"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::connection("reset"));
  EXPECT_EQ(host->row().bytes_done, 300u);
  EXPECT_EQ(local->content("/l/big.zavpart")->size(), 300u);  // kept for a later attempt
}

// The short copy opens its destination while the row goes "active", but its first byte waits for
// that row: a job paused meanwhile leaves no byte and no file in place.
TEST_F(TransferStepTest, JobPausedMeanwhileCannotGoActive) {
  site->add_file("/r/p", "x");
  local->add_file("/l/q", "y");
  host->before_change([](TransferJob& row) { row.state = JobState::Paused; });
  for (const auto& [job, dest] : {std::pair{make_job(Direction::Download, "/l/p", "/r/p"), local},
                                  std::pair{make_job(Direction::Upload, "/l/q", "/r/q"), site}}) {
    auto r = run(job);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::invalid("cannot move a paused transfer to active"));
    const std::string target = job.direction == Direction::Download ? job.local_path : job.remote_path;
    EXPECT_FALSE(dest->content(target)) << target;
    EXPECT_EQ(dest->content(target + ".zavpart").value_or(""), "") << target;
  }
}

TEST_F(TransferStepTest, ServerThatWillNotRenameOntoAFileStillEndsWithTheNewFile) {
  site = MemoryFs::make({.rename_replaces = false});
  local->add_file("/l/n.txt", "new");
  site->add_file("/r/n.txt", "old");
  EXPECT_EQ(run(make_job(Direction::Upload, "/l/n.txt", "/r/n.txt")), kDone);
  EXPECT_EQ(site->content("/r/n.txt"), "new");
  EXPECT_FALSE(site->kind("/r/n.txt.zavpart"));
}

TEST_F(TransferStepTest, ReplacingRenameIsOneStepWhereTheBackendHasIt) {
  local->add_file("/l/n.txt", "new");
  site->add_file("/r/n.txt", "old");
  EXPECT_EQ(run(make_job(Direction::Upload, "/l/n.txt", "/r/n.txt")), kDone);
  EXPECT_EQ(site->count(FsOp::RemoveFile), 0u);  // never a moment without either file
  EXPECT_EQ(site->content("/r/n.txt"), "new");
}

// A file within one chunk goes the short way; a source that turns out longer than its look said
// (it grew meanwhile) still fails as a size mismatch, with nothing left staged.
TEST_F(TransferStepTest, ASmallSourceThatGrewFailsItsSizeCheck) {
  site->add_file("/r/g", bytes_of(1000));
  site->on_stat([](Entry& e) {
    if (e.path == "/r/g") e.size = 400;
  });
  auto r = run(make_job(Direction::Download, "/l/g", "/r/g"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(CoreError::Kind::Integrity)) << r.error().message();
  EXPECT_FALSE(local->kind("/l/g"));
  EXPECT_FALSE(local->kind("/l/g.zavpart"));
}

// The short way never skips a limit: a small file under one waits for its tokens.
TEST_F(TransferStepTest, ASmallFileUnderALimitStillWaitsForItsTokens) {
  host->limiters().upload.set_rate(4000);
  site->add_dir("/r");
  local->add_file("/l/u.bin", bytes_of(8000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(make_job(Direction::Upload, "/l/u.bin", "/r/u.bin")), kDone);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(site->content("/r/u.bin"), bytes_of(8000));
}

Profile keeping_site(std::uint32_t days) {
  Profile p = test::new_site("site-1").name("Site").remote_path("/r");
  p.keep_deleted_days = days;
  return p;
}

std::vector<std::string> kept_files(const MemoryFs& fs) {
  std::vector<std::string> out;
  for (const auto& p : fs.paths())
    if (p.starts_with("/r/.zav-versions/") && fs.kind(p) == EntryKind::File) out.push_back(p);
  return out;
}

TEST_F(TransferStepTest, ReplacedFileGoesToTheVersionsFolderAfterTheDataIsComplete) {
  host->add_profile(keeping_site(30));
  local->add_file("/l/v.txt", "new");
  site->add_file("/r/v.txt", "old");
  EXPECT_EQ(run(make_job(Direction::Upload, "/l/v.txt", "/r/v.txt")), kDone);
  EXPECT_EQ(site->content("/r/v.txt"), "new");
  const auto kept = kept_files(*site);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].starts_with("/r/.zav-versions/v.txt~")) << kept[0];
  EXPECT_TRUE(kept[0].ends_with("~overwritten"));
  EXPECT_EQ(site->content(kept[0]), "old");
  // The old file moved only after the upload had finished.
  const auto calls = site->calls();
  const auto upload =
      std::find_if(calls.begin(), calls.end(), [](const FsCall& c) { return c.op == FsOp::Upload; });
  const auto keep = std::find_if(calls.begin(), calls.end(), [](const FsCall& c) {
    return c.op == FsOp::Rename && c.path == "/r/v.txt";
  });
  EXPECT_LT(upload - calls.begin(), keep - calls.begin());
}

TEST_F(TransferStepTest, SiteKeepingNothingReplacesInPlace) {
  host->add_profile(keeping_site(0));
  local->add_file("/l/v.txt", "new");
  site->add_file("/r/v.txt", "old");
  EXPECT_EQ(run(make_job(Direction::Upload, "/l/v.txt", "/r/v.txt")), kDone);
  EXPECT_EQ(site->content("/r/v.txt"), "new");
  EXPECT_TRUE(kept_files(*site).empty());
}

// A check that fails after a whole-file upload must not leave neither the old nor the new file. The
// upload's count is its size (the server took the body to its end): a source whose look said 7
// bytes but which held 8 fails the check, with no look at the destination after the upload.
TEST_F(TransferStepTest, WholeFileCheckFailureKeepsTheUploadUnlessTheOldFileWasKept) {
  for (std::uint32_t days : {0u, 30u}) {
    site = MemoryFs::make({.uploads_whole_files = true});
    local = local_tree();
    reset_host(local);
    host->add_profile(keeping_site(days));
    local->add_file("/l/w.txt", "new data");
    local->on_stat([](Entry& e) {
      if (e.path == "/l/w.txt") e.size = 7;
    });
    site->add_file("/r/w.txt", "old");
    auto r = run(make_job(Direction::Upload, "/l/w.txt", "/r/w.txt"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::integrity("size mismatch: expected 7 bytes, destination has 8"));
    const auto calls = site->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), FsCall{FsOp::Stat, "/r/w.txt", ""}), 1)
        << "the look before the upload alone";
    if (days == 0) {
      EXPECT_EQ(site->content("/r/w.txt"), "new data") << "the only copy stays";
    } else {
      EXPECT_FALSE(site->kind("/r/w.txt")) << "the old file is in the versions folder";
      EXPECT_EQ(kept_files(*site).size(), 1u);
    }
  }
}

TEST_F(TransferStepTest, WholeFileCheckFailureOnANewFileRemovesIt) {
  site = MemoryFs::make({.uploads_whole_files = true});
  site->add_dir("/r");
  local->add_file("/l/new.txt", "new data");
  local->on_stat([](Entry& e) {
    if (e.path == "/l/new.txt") e.size = 7;
  });
  auto r = run(make_job(Direction::Upload, "/l/new.txt", "/r/new.txt"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::integrity("size mismatch: expected 7 bytes, destination has 8"));
  EXPECT_FALSE(site->kind("/r/new.txt")) << "nothing was there before, so nothing is lost";
}

TEST_F(TransferStepTest, SiteToSiteCopyNeedsADestinationSite) {
  site->add_file("/r/c", "x");
  auto r = run(make_job(Direction::Copy, "/d/c", "/r/c"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::invalid("site-to-site copy has no destination site"));
}

TEST_F(TransferStepTest, SiteToSiteCopyBetweenTwoBackends) {
  auto other = MemoryFs::make();
  other->add_dir("/d");
  const std::string data = bytes_of(3 * 1024 * 1024 + 17);
  site->add_file("/r/c.bin", data);
  auto j = make_job(Direction::Copy, "/d/c.bin", "/r/c.bin");
  j.dest_profile_id = "site-2";
  j.verify = true;
  EXPECT_EQ(run(j, other), kDone);
  EXPECT_EQ(other->content("/d/c.bin"), data);
  EXPECT_EQ(local->paths(), std::vector<std::string>{"/l"}) << "nothing on this computer";
  EXPECT_EQ(host->row().digest->size(), 64u);
}

TEST_F(TransferStepTest, CancelledCopyAtEitherEndKeepsThePartialFile) {
  for (bool hold_source : {true, false}) {
    auto other = MemoryFs::make();
    other->add_dir("/d");
    site = MemoryFs::make();
    site->add_file("/r/c.bin", bytes_of(2 * 1024 * 1024));
    (hold_source ? *site : *other).hold_after_first_chunk();
    auto j = make_job(Direction::Copy, "/d/c.bin", "/r/c.bin");
    j.dest_profile_id = "site-2";
    host->set_row(j);
    CancellationToken cancel;
    auto f = asio::co_spawn(tasks.runtime().executor(), transfer_step(*host, j, site, other, cancel),
                            asio::use_future);
    auto& held = hold_source ? *site : *other;
    for (int i = 0; i < 5000 && held.held() < 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancel.cancel();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto r = f.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::cancelled()) << hold_source;
    EXPECT_TRUE(other->kind("/d/c.bin.zavpart")) << hold_source;
    EXPECT_FALSE(other->kind("/d/c.bin"));
  }
}

// Real disk on both sides of the step: a download into a folder and an upload out of it.
TEST_F(TransferStepTest, LocalDiskBothWays) {
  test::TempDir dir;
  auto disk = LocalFs::make();
  reset_host(disk);
  const std::string data = bytes_of(700000);
  site->add_file("/r/in.bin", data);
  site->add_dir("/r/out");
  const std::string down = (dir.path() / "in.bin").string();
  auto j = make_job(Direction::Download, down, "/r/in.bin");
  j.verify = true;
  EXPECT_EQ(run(j), kDone);
  std::ifstream in(down, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data);
  EXPECT_FALSE(std::filesystem::exists(down + ".zavpart"));
  EXPECT_EQ(run(make_job(Direction::Upload, down, "/r/out/in.bin")), kDone);
  EXPECT_EQ(site->content("/r/out/in.bin"), data);
}

// A host that settles staged files gets a download onto the disk written, verified and left staged
// (unsynced) for it to put in place, with its source's mark kept for a resume; a backend without
// batched syncs is still put in place by the step.
TEST_F(TransferStepTest, ASettlingHostGetsTheLocalFileStaged) {
  test::TempDir dir;
  auto disk = LocalFs::make();
  reset_host(disk);
  host->set_settles(true);
  const std::string data = bytes_of(5000);
  site->add_file("/r/in.bin", data);
  const std::string down = (dir.path() / "in.bin").string();
  auto j = make_job(Direction::Download, down, "/r/in.bin");
  j.verify = true;
  auto r = run(j);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(std::holds_alternative<StepStaged>(*r));
  const auto& staged = std::get<StepStaged>(*r);
  EXPECT_EQ(staged.fs, disk);
  EXPECT_EQ(staged.staged, down + ".zavpart");
  EXPECT_EQ(staged.target, down);
  EXPECT_FALSE(std::filesystem::exists(down));
  std::ifstream in(staged.staged, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data);
  EXPECT_TRUE(host->row().digest);
  EXPECT_TRUE(host->source_marks().recall(j.id));

  reset_host(local);
  host->set_settles(true);
  EXPECT_EQ(run(make_job(Direction::Download, "/l/in.bin", "/r/in.bin")), kDone);
  EXPECT_EQ(local->content("/l/in.bin"), data);
}

// A download whose folder job saw the name free, onto a disk that settles, looks neither at its
// destination nor for a staged file: its bytes (and final mode) go to the settle, which takes the
// name only where nothing is, so a file made there since the walk is never replaced unasked (the
// staged file stays). The next try looks and follows the policy.
TEST_F(TransferStepTest, ADownloadSeenFreeIsSettledOnlyWhereNothingIs) {
  test::TempDir dir;
  auto disk = LocalFs::make();
  reset_host(disk);
  host->set_settles(true);
  site->add_file("/r/in.bin", "mine", 1000);
  const std::string down = (dir.path() / "in.bin").string();
  std::ofstream(down) << "someone's";
  host->free_destinations().note({"job-1"});
  auto j = make_job(Direction::Download, down, "/r/in.bin");
  j.conflict_policy = ConflictPolicy::Ask;
  auto r = run(j);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(std::holds_alternative<StepStaged>(*r));
  const auto staged = std::get<StepStaged>(*r);
  EXPECT_EQ(staged.staged, down + ".zavpart");
  EXPECT_EQ(staged.target, down);
  EXPECT_TRUE(host->source_marks().recall(j.id));
  auto batcher = DurabilityBatcher::make();
  auto placed = tasks.run(batcher->place(staged.fs, staged.staged, staged.target, {}));
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), CoreError::transfer(down + " appeared while the file was sent; looking again"));
  auto content = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(content(down), "someone's");
  EXPECT_EQ(content(staged.staged), "mine");
  struct stat st {};
  ASSERT_EQ(::stat(staged.staged.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~process_umask());

  auto again = host->row();
  again.state = JobState::Preparing;
  again.attempts = 1;
  auto held = run(again);
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_TRUE(std::holds_alternative<StepConflict>(*held));
}

}  // namespace
}  // namespace zav
