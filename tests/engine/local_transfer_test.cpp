// Real transfers through the whole engine: this computer's disk on both sides (a local folder
// served as the site), and a restart in the middle of a transfer.
#include "tests/engine/engine_fixture.hpp"

#include "core/async/timeout.hpp"
#include "core/engine/engine_step_host.hpp"
#include "core/engine/job_state.hpp"
#include "core/fs/local/local_fs.hpp"
#include "tests/support/forwarding_fs.hpp"
#include "tests/support/log_capture.hpp"

#include <fmt/format.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zav::test {
namespace {

using S = JobState;
namespace fs = std::filesystem;

std::string pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>((i * 131 + seed * 7) % 251);
  return s;
}

void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LocalTransfer : public EngineTest {
 protected:
  LocalTransfer() { options_.file_body = nullptr; }  // the real transfer step
  void SetUp() override {
    options_.local = LocalFs::make();
    save_site("disk", "This disk");
    connector_->serve("disk", LocalFs::make());
  }
  fs::path root() const { return dir_.path(); }
  // Queues a folder job of the disk site and answers its id.
  std::string enqueue_folder(Direction d, const fs::path& local, const fs::path& remote) {
    NewTransfer r;
    r.direction = d;
    r.profile_id = "disk";
    r.local_path = local.string();
    r.remote_path = remote.string();
    r.is_dir = true;
    auto jobs = engine_->enqueue({r});
    EXPECT_TRUE(jobs.has_value());
    return jobs ? (*jobs)[0].id : std::string();
  }
};

TEST_F(LocalTransfer, AFolderOfFilesArrivesWhole) {
  const fs::path src = root() / "src", dest = root() / "dest";
  std::map<std::string, std::string> files;
  for (int i = 0; i < 40; ++i) {
    const std::string rel = fmt::format("{}/file{}.bin", i % 3 ? "sub" : "top", i);
    files[rel] = pattern(static_cast<std::size_t>(i) * 9973 + (i == 7 ? 600'000 : 0), i);
    write_file(src / rel, files[rel]);
  }
  write_file(src / "empty.txt", "");
  files["empty.txt"] = "";
  start_engine();
  NewTransfer r;
  r.direction = Direction::Upload;
  r.profile_id = "disk";
  r.local_path = src.string();
  r.remote_path = dest.string();
  r.is_dir = true;
  r.verify = true;
  auto jobs = engine_->enqueue({r});
  ASSERT_TRUE(jobs.has_value());
  const std::string folder = (*jobs)[0].id;
  ASSERT_TRUE(state_becomes(folder, S::Completed));
  EXPECT_EQ(job(folder).error, fmt::format("{} file(s) queued", files.size()));
  ASSERT_TRUE(eventually(
      [&] {
        auto children = store_->child_jobs(folder);
        return children && children->size() == files.size() &&
               std::all_of(children->begin(), children->end(),
                           [](auto& c) { return c.state == S::Completed; });
      },
      std::chrono::seconds(60)));
  for (auto& [rel, content] : files)
    EXPECT_EQ(read_file(dest / rel), content) << rel;
  const auto children = store_->child_jobs(folder);
  ASSERT_TRUE(children.has_value());
  for (auto& c : *children) {
    EXPECT_EQ(c.bytes_done, c.bytes_total.value_or(0)) << c.local_path;
    EXPECT_TRUE(c.digest.has_value()) << c.local_path;
    EXPECT_FALSE(fs::exists(c.remote_path + ".zavpart"));
  }
  ASSERT_TRUE(eventually([&] { return store_->list_history("", 1000, 0)->size() == files.size(); }));
}

// Small files are put in place in batches after their jobs gave back their slots; a row says
// "completed" only once its file is whole under its final name, both ways.
TEST_F(LocalTransfer, AChildIsCompletedOnlyOnceItsFileIsInPlace) {
  struct Seen {
    std::mutex m;
    std::vector<std::string> early;
    int completed = 0;
  };
  auto seen = std::make_shared<Seen>();  // the engine may outlive this body
  options_.on_job_written = [seen](Engine&, const TransferJob& j) {
    if (j.is_dir || j.state != S::Completed) return;
    const std::string& target = j.direction == Direction::Upload ? j.remote_path : j.local_path;
    std::error_code ec;
    const bool whole = !fs::exists(target + ".zavpart") && fs::file_size(target, ec) == j.bytes_total && !ec;
    std::lock_guard lock(seen->m);
    ++seen->completed;
    if (!whole) seen->early.push_back(target);
  };
  const auto completed = [seen](int n) {
    std::lock_guard lock(seen->m);
    return seen->completed == n;
  };
  constexpr int kFiles = 120;
  for (int i = 0; i < kFiles; ++i)
    write_file(root() / "src" / fmt::format("f{}", i), pattern(4096, i));
  start_engine();
  const std::string up = enqueue_folder(Direction::Upload, root() / "src", root() / "up");
  ASSERT_TRUE(state_becomes(up, S::Completed));
  ASSERT_TRUE(eventually([&] { return completed(kFiles); }));
  const std::string down = enqueue_folder(Direction::Download, root() / "down", root() / "up");
  ASSERT_TRUE(state_becomes(down, S::Completed));
  ASSERT_TRUE(eventually([&] { return completed(2 * kFiles); }));
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(read_file(root() / "down" / fmt::format("f{}", i)), pattern(4096, i)) << i;
  std::lock_guard lock(seen->m);
  EXPECT_TRUE(seen->early.empty()) << seen->early.front();
}

// The program that gets killed: an engine on the database the parent names, uploading slowly.
TEST_F(LocalTransfer, ChildRunThatIsKilled) {
  const char* db = std::getenv("ZAV_ENGINE_KILLED_RUN_DB");
  if (db == nullptr) GTEST_SKIP() << "only run by ARunKilledMidTransferIsQueuedAgainAndCompletes";
  auto store = Store::open_file(db);
  ASSERT_TRUE(store.has_value());
  options_.store = *store;
  auto engine = Engine::make(options_);
  ASSERT_TRUE(engine->start(rt_.executor()).has_value());
  std::this_thread::sleep_for(std::chrono::minutes(5));  // until killed
}

TEST_F(LocalTransfer, ARunKilledMidTransferIsQueuedAgainAndCompletes) {
  const std::string content = pattern(2 * 1024 * 1024 + 17, 3);
  write_file(root() / "big.bin", content);
  fs::create_directories(root() / "up");
  auto j = file_job("big", "disk", Direction::Upload);
  j.local_path = (root() / "big.bin").string();
  j.remote_path = (root() / "up" / "big.bin").string();
  insert(j);
  save_settings([](Settings& s) { s.uploadLimitKbps = 256; });  // about eight seconds for the file

  // Another process runs the queue and is killed while the data moves.
  const std::string db = (dir_.path() / "zav-courier.db").string();
  const std::string env_db = "ZAV_ENGINE_KILLED_RUN_DB=" + db;
  const std::string filter = "--gtest_filter=LocalTransfer.ChildRunThatIsKilled";
  char* argv[] = {const_cast<char*>("test_engine"), const_cast<char*>(filter.c_str()), nullptr};
  char* envp[] = {const_cast<char*>(env_db.c_str()), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp), 0);
  const fs::path part = j.remote_path + ".zavpart";
  const bool moving = eventually(
      [&] {
        std::error_code ec;
        return job("big").state == S::Active && fs::file_size(part, ec) > 0 && !ec;
      },
      std::chrono::seconds(30));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(moving);
  EXPECT_EQ(job("big").state, S::Active);  // nobody wrote an end
  EXPECT_LT(fs::file_size(part), content.size());

  save_settings([](Settings& s) { s.uploadLimitKbps = 0; });
  LogCapture log;
  start_engine();
  EXPECT_EQ(log.messages(log::Level::Info).at(0),
            "queue: recovered 1 interrupted transfer(s); they will resume");
  ASSERT_TRUE(state_becomes("big", S::Completed));
  EXPECT_EQ(read_file(j.remote_path), content);
  EXPECT_FALSE(fs::exists(part));
}

// A run stopped mid-transfer leaves a partial file; before the next run the source is rewritten with
// other bytes of the same size. The next engine (which remembers nothing of the first) must see the
// change by the time recorded on the row and start again, not continue the old partial file.
TEST_F(LocalTransfer, ASourceChangedBetweenRunsWithTheSameSizeStartsAgain) {
  const std::size_t size = 2 * 1024 * 1024 + 17;
  const std::string before = pattern(size, 3), after = pattern(size, 4);
  const fs::path source = root() / "big.bin";
  const auto at = [](std::int64_t unix) {
    return fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(unix)));
  };

  write_file(source, before);
  fs::last_write_time(source, at(1'600'000'000));
  fs::create_directories(root() / "up");
  auto j = file_job("big", "disk", Direction::Upload);
  j.local_path = source.string();
  j.remote_path = (root() / "up" / "big.bin").string();
  insert(j);
  save_settings([](Settings& s) { s.uploadLimitKbps = 256; });  // about eight seconds for the file

  start_engine();
  const fs::path part = j.remote_path + ".zavpart";
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code ec;
        return job("big").state == S::Active && fs::file_size(part, ec) > 0 && !ec;
      },
      std::chrono::seconds(30)));
  engine_->shutdown();
  ASSERT_TRUE(eventually([&] { return engine_->running_count() == 0 && !engine_->scheduler_running(); }));
  // The runner leaves the running map just before it writes the row back.
  EXPECT_TRUE(state_becomes("big", S::Queued));
  const TransferJob stopped = job("big");
  EXPECT_EQ(stopped.bytes_total, size);
  EXPECT_EQ(stopped.source_modified, 1'600'000'000);
  ASSERT_LT(fs::file_size(part), size);

  write_file(source, after);
  fs::last_write_time(source, at(1'600'000'060));
  save_settings([](Settings& s) { s.uploadLimitKbps = 0; });
  LogCapture log;
  start_engine();
  ASSERT_TRUE(state_becomes("big", S::Completed));
  EXPECT_TRUE(read_file(j.remote_path) == after) << "the destination is not the new source, whole";
  EXPECT_FALSE(fs::exists(part));
  EXPECT_EQ(job("big").source_modified, 1'600'000'060);
  EXPECT_TRUE(logged(log, log::Level::Info,
                     "transfer: big.bin changed since its partial file was written; starting again"));
}

// A run that stops right after the file was put in place, before the runner writes "completed" (a
// kill in that moment): the real step answers done, then the body waits as a killed process would
// until the engine stops, so no end is written. The next run must know the file as its own.
TEST_F(LocalTransfer, ARunStoppedAfterItsFileWasPutInPlaceEndsCompletedOnTheNextRun) {
  struct Case {
    ConflictPolicy policy;
    bool verify;
    bool dest_before;    // an older file the first run replaces or renames around
    const char* placed;  // the name the first run wrote
  };
  const Case cases[] = {
      {ConflictPolicy::Ask, false, false, "f.bin"},       {ConflictPolicy::Ask, true, false, "f.bin"},
      {ConflictPolicy::Rename, false, true, "f (1).bin"}, {ConflictPolicy::Overwrite, true, true, "f.bin"},
      {ConflictPolicy::Skip, false, false, "f.bin"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("policy {} verify {}", to_text(c.policy), c.verify));
    const fs::path src = root() / fmt::format("src{}", n), down = root() / fmt::format("down{}", n);
    const std::string content = pattern(300'000 + n, n);
    write_file(src / "f.bin", content);
    fs::create_directories(down);
    if (c.dest_before) write_file(down / "f.bin", "older");
    auto j = file_job(fmt::format("job{}", n++), "disk", Direction::Download);
    j.remote_path = (src / "f.bin").string();
    j.local_path = (down / "f.bin").string();
    j.conflict_policy = c.policy;
    j.verify = c.verify;
    insert(j);

    auto placed = std::make_shared<std::atomic<bool>>(false);
    options_.file_body = [placed](std::shared_ptr<Engine> engine, TransferJob job, RemoteFsPtr site,
                                  RemoteFsPtr dest, CancellationToken token) -> Task<Result<StepOutcome>> {
      auto done = co_await run_transfer_step(std::move(engine), std::move(job), std::move(site),
                                             std::move(dest), token);
      if (!done) co_return done;
      *placed = true;
      for (;;)
        if (auto s = co_await sleep_for(std::chrono::milliseconds(2), token); !s) co_return fail(s.error());
    };
    start_engine();
    ASSERT_TRUE(eventually([&] { return placed->load(); }));
    engine_->shutdown();
    ASSERT_TRUE(eventually([&] { return engine_->running_count() == 0 && !engine_->scheduler_running(); }));
    // The runner leaves the running map just before it writes the row back to "queued".
    ASSERT_TRUE(state_becomes(j.id, S::Queued)) << "the first run wrote no end";
    struct stat first {};
    ASSERT_EQ(::stat((down / c.placed).c_str(), &first), 0);

    options_.file_body = nullptr;
    start_engine();
    ASSERT_TRUE(state_becomes(j.id, S::Completed)) << to_text(job(j.id).state);
    const TransferJob end = job(j.id);
    EXPECT_FALSE(end.error_code.has_value()) << end.error_code.value_or("");
    EXPECT_EQ(read_file(down / c.placed), content);
    EXPECT_EQ(fs::path(end.local_path).filename(), c.placed);
    EXPECT_EQ(end.digest.has_value(), c.verify);
    struct stat again {};
    ASSERT_EQ(::stat((down / c.placed).c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino) << "the file was sent a second time";
    std::size_t files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(down))
      ++files;
    EXPECT_EQ(files, c.dest_before && c.policy == ConflictPolicy::Rename ? 2u : 1u) << "a second copy";
    engine_->shutdown();
    ASSERT_TRUE(eventually([&] { return engine_->running_count() == 0 && !engine_->scheduler_running(); }));
  }
}

// This disk, except that the process kills itself (SIGKILL) the moment a staged file is in place:
// a crash between the rename and the row that says "completed". Its variants kill the same way;
// with `step_places` it does not sync in batches, so the transfer step puts files in place itself.
class KilledOnPlacingFs : public ForwardingFs {
 public:
  KilledOnPlacingFs(RemoteFsPtr inner, bool step_places)
      : ForwardingFs(std::move(inner)), step_(step_places) {}
  FsFeatures features() const override {
    FsFeatures f = inner_->features();
    if (step_) f.batched_sync = false;
    return f;
  }
  Task<Status> rename(std::string a, std::string b) override { return killed_after(inner_->rename(a, b), a); }
  Task<Status> replace(std::string a, std::string b) override {
    return killed_after(inner_->replace(a, b), a);
  }
  Task<Result<std::uint64_t>> upload_and_rename(std::string a, std::string b, ByteSource& s,
                                                const CancellationToken& c) override {
    auto r = co_await inner_->upload_and_rename(a, b, s, c);
    if (r) ::raise(SIGKILL);
    co_return r;
  }
  Task<std::vector<Status>> settle(std::vector<Placement> batch) override {
    auto r = co_await inner_->settle(std::move(batch));
    ::raise(SIGKILL);
    co_return r;
  }
  Task<Status> chmod(std::string p, std::uint32_t m) override { return inner_->chmod(std::move(p), m); }
  Placement placement_of(std::string a, std::string b) override {
    return inner_->placement_of(std::move(a), std::move(b));
  }
  Task<Result<StatAndBytes>> stat_and_read(std::string p, std::uint64_t l,
                                           const CancellationToken& c) override {
    return inner_->stat_and_read(std::move(p), l, c);
  }
  std::shared_ptr<RemoteFs> with_deferred_sync() override { return wrap(inner_->with_deferred_sync()); }
  std::shared_ptr<RemoteFs> with_held_writes() override { return wrap(inner_->with_held_writes()); }
  std::shared_ptr<RemoteFs> with_refusing_rename() override { return wrap(inner_->with_refusing_rename()); }
  std::shared_ptr<RemoteFs> with_upload_mode(std::uint32_t m) override {
    return wrap(inner_->with_upload_mode(m));
  }

 private:
  static Task<Status> killed_after(Task<Status> op, std::string from) {
    Status r = co_await std::move(op);
    if (r && from.ends_with(".zavpart")) ::raise(SIGKILL);
    co_return r;
  }
  RemoteFsPtr wrap(RemoteFsPtr variant) const {
    if (!variant) return nullptr;
    return std::make_shared<KilledOnPlacingFs>(std::move(variant), step_);
  }
  bool step_;
};

// The program that kills itself once a file is in place: an engine on the database the parent names.
TEST_F(LocalTransfer, ChildRunKilledOnPlacing) {
  const char* db = std::getenv("ZAV_ENGINE_KILLED_ON_PLACING_DB");
  if (db == nullptr) GTEST_SKIP() << "only run by AKillRightAfterTheFileIsInPlaceEndsCompletedOnTheNextRun";
  const bool step_places = std::getenv("ZAV_ENGINE_KILLED_ON_PLACING_BY_STEP") != nullptr;
  auto store = Store::open_file(db);
  ASSERT_TRUE(store.has_value());
  options_.store = *store;
  options_.local = std::make_shared<KilledOnPlacingFs>(LocalFs::make(), step_places);
  connector_->serve("disk", std::make_shared<KilledOnPlacingFs>(LocalFs::make(), step_places));
  auto engine = Engine::make(options_);
  ASSERT_TRUE(engine->start(rt_.executor()).has_value());
  std::this_thread::sleep_for(std::chrono::minutes(5));  // until it kills itself
}

// A real process is killed right after its job's file went in place (by the transfer step, or by the
// batched settle of this disk), with verification off: nothing but what it committed before the rename
// tells the next run that the file there is the job's own. That run must end the job completed,
// neither holding it in conflict, nor making a second copy, nor sending the file again.
TEST_F(LocalTransfer, AKillRightAfterTheFileIsInPlaceEndsCompletedOnTheNextRun) {
  struct Case {
    bool step_places;
    Direction direction;
    std::size_t size;
    ConflictPolicy policy;
    bool dest_before;     // an older file there, replaced or renamed around
    const char* placed;   // the name the first run wrote
    bool folder = false;  // the file is a folder job's child (put under a name the walk saw free)
  };
  const Case cases[] = {
      {false, Direction::Download, 4'000, ConflictPolicy::Ask, false, "f.bin"},
      {false, Direction::Upload, 600'000, ConflictPolicy::Ask, false, "f.bin"},
      {false, Direction::Download, 600'000, ConflictPolicy::Rename, true, "f (1).bin"},
      {true, Direction::Download, 4'000, ConflictPolicy::Overwrite, true, "f.bin"},
      {true, Direction::Upload, 600'000, ConflictPolicy::Ask, false, "f.bin"},
      {true, Direction::Upload, 5'000, ConflictPolicy::Rename, true, "f (1).bin"},
      {true, Direction::Upload, 3'000, ConflictPolicy::Ask, false, "f.bin", true},
  };
  const std::string db = (dir_.path() / "zav-courier.db").string();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("case {}: {} {} bytes, policy {}, placed by the {}", n, to_text(c.direction),
                             c.size, to_text(c.policy), c.step_places ? "step" : "settle") +
                 (c.folder ? ", a folder's child" : ""));
    const fs::path src = root() / fmt::format("src{}", n), dst = root() / fmt::format("dst{}", n);
    const std::string content = pattern(c.size, n);
    write_file(src / "f.bin", content);
    fs::create_directories(dst);
    if (c.dest_before) write_file(dst / "f.bin", "older");
    auto j = file_job(fmt::format("job{}", n++), "disk", c.direction);
    const bool up = c.direction == Direction::Upload;
    const auto in = [&](const fs::path& folder) { return (c.folder ? folder : folder / "f.bin").string(); };
    j.local_path = in(up ? src : dst);
    j.remote_path = in(up ? dst : src);
    j.is_dir = c.folder;
    j.conflict_policy = c.policy;
    insert(j);

    const std::string env_db = "ZAV_ENGINE_KILLED_ON_PLACING_DB=" + db;
    const std::string env_step = "ZAV_ENGINE_KILLED_ON_PLACING_BY_STEP=1";
    const std::string filter = "--gtest_filter=LocalTransfer.ChildRunKilledOnPlacing";
    char* argv[] = {const_cast<char*>("test_engine"), const_cast<char*>(filter.c_str()), nullptr};
    char* envp[] = {const_cast<char*>(env_db.c_str()),
                    c.step_places ? const_cast<char*>(env_step.c_str()) : nullptr, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp), 0);
    int status = 0;
    const bool ended =
        eventually([&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(30));
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child never placed the file";
    if (c.folder) {
      auto children = store_->child_jobs(j.id);
      ASSERT_TRUE(children && children->size() == 1u);
      j = (*children)[0];
    }
    ASSERT_EQ(job(j.id).state, S::Active) << "the killed run wrote an end";
    struct stat first {};
    ASSERT_EQ(::stat((dst / c.placed).c_str(), &first), 0);

    start_engine();
    ASSERT_TRUE(eventually([&] { return is_finished(job(j.id).state) || job(j.id).state == S::Conflict; }));
    const TransferJob end = job(j.id);
    EXPECT_EQ(end.state, S::Completed) << to_text(end.state);
    EXPECT_FALSE(end.error_code.has_value()) << end.error_code.value_or("");
    EXPECT_EQ(read_file(dst / c.placed), content);
    EXPECT_EQ(fs::path(up ? end.remote_path : end.local_path).filename(), c.placed);
    struct stat again {};
    ASSERT_EQ(::stat((dst / c.placed).c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino) << "the file was sent a second time";
    std::size_t files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dst))
      ++files;
    EXPECT_EQ(files, c.dest_before && c.policy == ConflictPolicy::Rename ? 2u : 1u) << "a second copy";
    engine_->shutdown();
    ASSERT_TRUE(eventually([&] { return engine_->running_count() == 0 && !engine_->scheduler_running(); }));
  }
}

// A destination that takes whole files (as WebDAV does: the upload is the placement) whose first
// upload reaches the server but whose answer is lost: the attempt fails, its file is in place.
class LostFirstAnswerFs : public ForwardingFs {
 public:
  using ForwardingFs::ForwardingFs;
  FsFeatures features() const override {
    FsFeatures f = inner_->features();
    f.whole_file_uploads = true;
    f.batched_sync = false;
    return f;
  }
  Task<Result<std::uint64_t>> upload(std::string p, std::uint64_t o, ByteSource& s,
                                     const CancellationToken& c) override {
    auto wrote = co_await inner_->upload(std::move(p), o, s, c);
    if (wrote && !lost_.exchange(true)) co_return fail(CoreError::connection("the server's answer was lost"));
    co_return wrote;
  }

 private:
  std::atomic<bool> lost_{false};
};

// The retry of that attempt finds the file there: its own, so it ends completed (neither "conflict"
// under "ask" nor a second copy under "rename"), the file sent once.
TEST_F(LocalTransfer, ARetryKnowsTheFileItsEarlierAttemptPlaced) {
  struct Case {
    std::size_t size;
    ConflictPolicy policy;
  };
  const Case cases[] = {
      {4'096, ConflictPolicy::Ask}, {4'096, ConflictPolicy::Rename}, {700'000, ConflictPolicy::Ask}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bytes, policy {}", c.size, to_text(c.policy)));
    const std::string site = fmt::format("lossy{}", n);  // a connection of its own, never pooled before
    save_site(site);
    connector_->serve(site, std::make_shared<LostFirstAnswerFs>(LocalFs::make()));
    const fs::path src = root() / fmt::format("lsrc{}", n), dst = root() / fmt::format("ldst{}", n);
    const std::string content = pattern(c.size, n);
    write_file(src / "f.bin", content);
    fs::create_directories(dst);
    auto j = file_job(fmt::format("lost{}", n++), site, Direction::Upload);
    j.local_path = (src / "f.bin").string();
    j.remote_path = (dst / "f.bin").string();
    j.conflict_policy = c.policy;
    j.max_attempts = 5;
    insert(j);
    if (!engine_) start_engine();
    engine_->wake();
    ASSERT_TRUE(eventually([&] { return job(j.id).state == S::RetryWait; })) << to_text(job(j.id).state);
    clock_->advance(std::chrono::seconds(600));
    engine_->wake();
    ASSERT_TRUE(eventually([&] { return is_finished(job(j.id).state) || job(j.id).state == S::Conflict; }));
    const TransferJob end = job(j.id);
    EXPECT_EQ(end.state, S::Completed) << to_text(end.state);
    EXPECT_EQ(end.attempts, 1u);
    EXPECT_EQ(end.remote_path, j.remote_path);
    EXPECT_EQ(read_file(dst / "f.bin"), content);
    std::size_t files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dst))
      ++files;
    EXPECT_EQ(files, 1u) << "a second copy";
  }
}

// A download is its owner's alone while it is written, and ends with the mode a new file gets here
// (the local source reports no permission bits), less the umask.
TEST_F(LocalTransfer, ADownloadIsPrivateWhileWrittenAndThenGetsItsMode) {
  const mode_t before = ::umask(027);
  const std::string content = pattern(1024 * 1024, 5);
  write_file(root() / "src" / "id_key", content);
  fs::create_directories(root() / "down");
  auto j = file_job("key", "disk", Direction::Download);
  j.remote_path = (root() / "src" / "id_key").string();
  j.local_path = (root() / "down" / "id_key").string();
  insert(j);
  save_settings([](Settings& s) { s.downloadLimitKbps = 256; });  // about four seconds
  start_engine();
  const std::string part = j.local_path + ".zavpart";
  struct stat st {};
  ASSERT_TRUE(eventually([&] { return ::stat(part.c_str(), &st) == 0 && st.st_size > 0; }));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  save_settings([](Settings& s) { s.downloadLimitKbps = 0; });
  ASSERT_TRUE(state_becomes("key", S::Completed));
  ASSERT_EQ(::stat(j.local_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(read_file(j.local_path), content);
  ::umask(before);
}

// Names this disk holds that are not text are left out of a folder upload and counted; each of the
// others arrives once under its own name.
TEST_F(LocalTransfer, NamesThatAreNotTextAreSkippedAndCounted) {
  const fs::path src = root() / "src", up = root() / "up";
  write_file(src / "good.txt", "g");
  write_file(src / "a\xff", "one");
  write_file(src / "a\xfe", "two");
  start_engine();
  const std::string folder = enqueue_folder(Direction::Upload, src, up);
  ASSERT_TRUE(state_becomes(folder, S::Completed));
  EXPECT_EQ(job(folder).error, "1 file(s) queued, 2 skipped");
  ASSERT_TRUE(eventually([&] {
    auto children = store_->child_jobs(folder);
    return children && children->size() == 1 && (*children)[0].state == S::Completed;
  }));
  std::vector<std::string> arrived;
  for (auto& e : fs::directory_iterator(up))
    arrived.push_back(e.path().filename().string());
  EXPECT_EQ(arrived, std::vector<std::string>{"good.txt"});
}

// A destination folder that is a link (a "Downloads" kept elsewhere) is followed; inside the tree a
// link in the way costs that one folder, never the whole job, and is never written through.
TEST_F(LocalTransfer, ALinkedTargetFolderIsFollowedButLinksInsideAreNot) {
  const fs::path src = root() / "src", real = root() / "real", elsewhere = root() / "elsewhere";
  write_file(src / "top.txt", "t");
  write_file(src / "kept" / "k.txt", "k");
  write_file(src / "linked" / "l.txt", "l");
  fs::create_directories(real);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(real, root() / "Downloads");
  fs::create_directory_symlink(elsewhere, real / "linked");
  start_engine();
  const std::string folder = enqueue_folder(Direction::Download, root() / "Downloads", src);
  ASSERT_TRUE(state_becomes(folder, S::Completed)) << job(folder).error.value_or("");
  EXPECT_EQ(job(folder).error, "2 file(s) queued, 1 skipped");
  ASSERT_TRUE(eventually([&] {
    auto children = store_->child_jobs(folder);
    return children && children->size() == 2 &&
           std::all_of(children->begin(), children->end(), [](auto& c) { return c.state == S::Completed; });
  }));
  EXPECT_EQ(read_file(real / "top.txt"), "t");
  EXPECT_EQ(read_file(real / "kept" / "k.txt"), "k");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace zav::test
