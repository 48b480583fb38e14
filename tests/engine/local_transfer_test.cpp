// Real transfers through the whole engine: this computer's disk on both sides (a local folder
// served as the site), and a restart in the middle of a transfer.
#include "tests/engine/engine_fixture.hpp"

#include "core/fs/local/local_fs.hpp"
#include "tests/support/log_capture.hpp"

#include <fmt/format.h>

#include <signal.h>
#include <spawn.h>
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
  const TransferJob stopped = job("big");
  EXPECT_EQ(stopped.state, S::Queued);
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

}  // namespace
}  // namespace zav::test
