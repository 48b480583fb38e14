// The crash loop: a real process runs site-list syncs one after another (each changing a site, so
// every run rewrites the file) and is killed with SIGKILL at a random moment of its runs, again and again.
// After every kill the file must open with the passphrase and hold every site: never torn, never
// missing. The first half of the rounds put the file in place by a replacing rename (the local disk), the
// rest by the old-file-aside path of backends whose rename refuses a taken name (with a round trip's pause
// before each rename and removal, as on a server).
// The child is this binary again, started with ZAV_SITESYNC_CHILD (the test below then loops).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "core/fs/local/local_fs.hpp"
#include "core/sitelist/site_list_remote.hpp"
#include "tests/sitesync/computer.hpp"
#include "tests/sitesync/no_replace_fs.hpp"

extern char** environ;

namespace zav::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 50;
constexpr int kSites = 6;  // besides the holder

RemoteFsPtr file_system(bool aside) {
  RemoteFsPtr local = LocalFs::make();
  if (!aside) return local;
  auto fs = std::make_shared<NoReplaceFs>(local->with_refusing_rename());
  fs->round_trip = 15ms;
  return fs;
}

// The child: runs until it is killed. Every run renames one site first, so the file changes.
TEST(SiteSyncCrash, Child) {
  const char* dir = std::getenv("ZAV_SITESYNC_CHILD");
  if (!dir) GTEST_SKIP() << "runs only as the crash loop's child";
  const bool aside = std::getenv("ZAV_SITESYNC_ASIDE") != nullptr;
  auto store = Store::open(dir);
  ASSERT_TRUE(store);
  auto keyring = std::make_shared<MemorySecretStore>();
  ASSERT_TRUE(keyring->set(kSiteSyncKey, kSyncPassphrase));
  desktop::AppState state;
  fill_command_state(state, *store, keyring);
  auto parts = desktop::site_sync_parts(state);
  parts.connect = [aside](std::string) -> Task<Result<RemoteFsPtr>> {
    return [](RemoteFsPtr fs) -> Task<Result<RemoteFsPtr>> { co_return fs; }(file_system(aside));
  };
  TaskRunner runner;
  std::ofstream done(std::filesystem::path(dir) / "runs.log", std::ios::app);
  // Set up: from here on the kill lands inside the runs, however slow the start was.
  std::ofstream(std::filesystem::path(dir) / "ready.log", std::ios::app) << "ready\n" << std::flush;
  for (std::int64_t n = 0;; ++n) {
    auto site = (*store)->get_profile("s" + std::to_string(n % kSites));
    ASSERT_TRUE(site);
    site->name = "renamed " + std::to_string(n);
    ASSERT_TRUE((*store)->save_profile(*site, unix_now()));
    auto run = runner.run(desktop::run_site_sync(parts));
    ASSERT_TRUE(run) << run.error().debug();
    done << "run\n" << std::flush;
  }
}

pid_t start_child(const std::string& dir, bool aside) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=SiteSyncCrash.Child";
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    env_text.emplace_back(*e);
  env_text.push_back("ZAV_SITESYNC_CHILD=" + dir);
  if (aside) env_text.emplace_back("ZAV_SITESYNC_ASIDE=1");
  std::vector<char*> env;
  for (auto& e : env_text)
    env.push_back(e.data());
  env.push_back(nullptr);
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::size_t lines_in(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);)
    ++n;
  return n;
}

TEST(SiteSyncCrash, KilledAtRandomTheFileAlwaysOpensWhole) {
  if (std::getenv("ZAV_SITESYNC_CHILD")) GTEST_SKIP();
  TempDir data, files;
  const std::string path = (files.path() / "sites.dat").string();
  {
    auto store = Store::open(data.path());
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->save_profile(new_site("holder").profile(), 100));
    for (int i = 0; i < kSites; ++i)
      ASSERT_TRUE((*store)->save_profile(new_site("s" + std::to_string(i)).profile(), 100));
    auto on = [&](Settings& s) -> Status {
      s.siteSync = SiteSyncConfig{"holder", path, false, std::nullopt};
      return {};
    };
    ASSERT_TRUE((*store)->update_settings(on));
  }
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_ms(0, 400);
  TaskRunner runner;
  int opened_aside = 0;
  std::size_t runs_before = 0;
  std::vector<std::size_t> runs_per_round;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    // The replacing rounds first: an aside round may end with only the aside copy there.
    const bool aside = round >= kRounds / 2;
    pid_t child = start_child(data.str(), aside);
    ASSERT_GT(child, 0);
    // The moment is random from the end of the child's start-up; the first round also waits for
    // one whole run, so that there is a file to keep whole.
    const auto waited = std::chrono::steady_clock::now();
    while (lines_in(data.path() / "ready.log") <= static_cast<std::size_t>(round) &&
           std::chrono::steady_clock::now() - waited < 30s)
      std::this_thread::sleep_for(2ms);
    if (round == 0)
      while (lines_in(data.path() / "runs.log") == 0)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself (status " << status << ")";

    auto fs = file_system(aside);
    if (!std::filesystem::exists(path)) ++opened_aside;
    if (!aside) {
      EXPECT_TRUE(std::filesystem::exists(path)) << "a replacing rename never leaves no file";
    }
    auto bytes = runner.run(read_site_list_bytes(*fs, path));
    ASSERT_TRUE(bytes && *bytes) << "no file after the kill";
    auto bundle = decrypt_site_list(**bytes, kSyncPassphrase);
    ASSERT_TRUE(bundle) << bundle.error().debug();
    EXPECT_EQ(bundle->profiles.size(), static_cast<std::size_t>(kSites + 1));
    const std::size_t runs = lines_in(data.path() / "runs.log");
    runs_per_round.push_back(runs - runs_before);
    runs_before = runs;
  }
  std::size_t killed_before_any = 0;
  for (std::size_t n : runs_per_round)
    killed_before_any += n == 0;
  std::printf(
      "crash loop: %d kills (seed %u), %zu runs completed between them, %zu kills before a round's "
      "first run ended, %d times only the aside copy was there\n",
      kRounds, seed, runs_before, killed_before_any, opened_aside);
  RecordProperty("runs_completed", static_cast<int>(runs_before));
  RecordProperty("kills_before_first_run", static_cast<int>(killed_before_any));
  RecordProperty("aside_only", opened_aside);
}

}  // namespace
}  // namespace zav::test
