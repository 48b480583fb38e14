// A watched folder end to end: the real engine uploading to an SFTP site on the binary's sshd.
// 500 files dropped in at once, 20 of them rewritten while their uploads are under way: in the end
// every file is on the server once with the SHA-256 of its last version, and no path ever had two
// uploads queued at once.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/crypto/sha256.hpp"
#include "core/engine/connector_for_jobs.hpp"
#include "core/engine/job_state.hpp"
#include "core/fs/local/local_fs.hpp"
#include "desktop/background.hpp"
#include "desktop/shared_states.hpp"
#include "tests/commands/command_fixture.hpp"

namespace zav::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WatchSftpTest : public CommandFixture {
 protected:
  WatchSftpTest() : CommandFixture(true) {
    app_.manage(watchers_);
    sftp_site("site");
    EngineOptions options;
    options.store = state_->store;
    options.connector =
        site_connector_for_jobs({store_site_source(state_->store), secrets_lookup(state_->secrets), nullptr,
                                 nullptr, builtin_backend_factories(), store_known_hosts(state_->store)});
    options.local = LocalFs::make();
    options.on_job_written = [seen = seen_](Engine&, const TransferJob& job) { seen->observe(job); };
    state_->engine = Engine::make(std::move(options));
    EXPECT_TRUE(state_->engine->start(runtime_.executor()));
  }
  ~WatchSftpTest() override {
    {
      std::lock_guard lock(watchers_->mutex);
      watchers_->active.clear();
    }
    state_->engine->shutdown();
  }

  // Every written job change (the engine keeps this alive): how many uploads of each path were open at
  // once, at most.
  struct Seen {
    void observe(const TransferJob& job) {
      std::lock_guard lock(mutex);
      if (is_finished(job.state))
        open.erase(job.id);
      else
        open[job.id] = job.remote_path;
      std::map<std::string, int> per_path;
      for (const auto& [id, path] : open)
        most_at_once = std::max(most_at_once, ++per_path[path]);
    }
    std::mutex mutex;
    std::map<std::string, std::string> open;  // job id → remote path, while unfinished
    int most_at_once = 0;
  };

  bool all_done() {
    auto jobs = state_->store->list_jobs();
    if (!jobs) return false;
    return std::ranges::all_of(*jobs, [](const TransferJob& j) { return is_finished(j.state); });
  }

  std::string random_text(std::mt19937& rng) {
    std::string s(1000 + rng() % 20000, ' ');
    for (char& c : s)
      c = static_cast<char>('a' + rng() % 26);
    return s;
  }

  std::shared_ptr<desktop::Watchers> watchers_ = std::make_shared<desktop::Watchers>();
  TempDir local_;
  TempDir remote_;
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

TEST_F(WatchSftpTest, FiveHundredDroppedAndTwentyRewrittenArriveOnceEach) {
  Settings settings;
  WatchRule rule;
  rule.id = "w";
  rule.localPath = local_.str();
  rule.profileId = "site";
  rule.remotePath = remote_.str();
  settings.watches = {rule};
  ASSERT_TRUE(state_->store->save_settings(settings));
  desktop::restart_watchers(app_);

  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i)
    write_text(local_.str() + "/f" + std::to_string(i) + ".txt", random_text(rng));
  // Rewritten while the first uploads are queued or running.
  for (auto until = std::chrono::steady_clock::now() + 30s;
       state_->store->list_jobs().value_or(std::vector<TransferJob>{}).empty() &&
       std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  for (int i = 0; i < 20; ++i)
    write_text(local_.str() + "/f" + std::to_string(i * 25) + ".txt", random_text(rng));

  // Done: every job finished and nothing new for a while.
  std::size_t seen = 0;
  auto quiet_since = std::chrono::steady_clock::now();
  for (auto until = std::chrono::steady_clock::now() + 180s; std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    const std::size_t n = state_->store->list_jobs().value_or(std::vector<TransferJob>{}).size();
    if (n != seen || !all_done()) {
      seen = n;
      quiet_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - quiet_since > 3s) {
      break;
    }
  }
  auto jobs = state_->store->list_jobs();
  ASSERT_TRUE(jobs);
  std::map<std::string, int> per_path;
  for (const TransferJob& j : *jobs) {
    EXPECT_EQ(j.state, JobState::Completed) << j.remote_path << " " << j.error.value_or("");
    ++per_path[j.remote_path];
  }
  EXPECT_EQ(per_path.size(), 500u);
  for (int i = 0; i < 500; ++i) {
    const std::string name = "/f" + std::to_string(i) + ".txt";
    const int uploads = per_path[remote_.str() + name];
    if (i % 25 == 0)
      EXPECT_TRUE(uploads == 1 || uploads == 2) << name << " " << uploads;
    else
      EXPECT_EQ(uploads, 1) << name;
    EXPECT_EQ(sha256_digest(read_text(remote_.str() + name)), sha256_digest(read_text(local_.str() + name)))
        << name;
  }
  std::lock_guard lock(seen_->mutex);
  EXPECT_EQ(seen_->most_at_once, 1);
}

}  // namespace
}  // namespace zav::test
