// Shared pieces of the engine tests: a real store in a temporary folder, a clock the test moves by
// hand, a connector that hands out in-memory sites (counting connects and the prompting asked
// for), and an engine built over them on a runtime of the fixture's own.
#pragma once

#include "core/async/block_on.hpp"
#include "core/async/notify.hpp"
#include "core/async/runtime.hpp"
#include "core/engine/clock.hpp"
#include "core/engine/engine.hpp"
#include "core/store/store.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/memory_fs.hpp"
#include "tests/support/test_env.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_clock.hpp"

namespace zav::test {

// Sites by id; each connect answers the site's MemoryFs (the same object every time, so a test can
// look at what a job did) unless the site was told to fail or to wait.
class FakeConnector final : public SiteConnector {
 public:
  Task<Result<RemoteFsPtr>> connect(std::string site_id, Prompting prompting) override;

  std::shared_ptr<MemoryFs> add_site(const std::string& id);
  // Serves any backend for the site (a local folder as a site, for real transfers).
  void serve(const std::string& id, RemoteFsPtr fs);
  void fail_with(const std::string& id, std::optional<CoreError> error);
  // Connects to the site wait until release() (or until the awaiting job is cancelled).
  void hold(const std::string& id) { held_site_ = id; }
  void release() {
    held_site_.clear();
    gate_.notify_waiters();
  }
  int waiting() const { return waiting_.load(); }
  int connects(const std::string& id) const;
  std::vector<Prompting> promptings() const;

 private:
  mutable std::mutex m_;
  std::map<std::string, RemoteFsPtr> sites_;
  std::map<std::string, CoreError> failing_;
  std::map<std::string, int> connects_;
  std::vector<Prompting> promptings_;
  std::string held_site_;
  Notify gate_;
  std::atomic<int> waiting_{0};
};

// A file body the test scripts: each job answers its scripted result (Done by default), and while
// `hold` is set every started body waits (until released or its token is cancelled).
class ScriptedBody {
 public:
  FileBody body();
  void set_hold(bool h) { hold_ = h; }
  void answer(const std::string& id, Result<StepOutcome> r);
  // A body that marks the job "active" (as the transfer step does) before it waits or answers.
  void mark_active(bool m) { mark_active_ = m; }
  int started() const { return started_.load(); }
  int waiting() const { return waiting_.load(); }
  std::vector<std::string> order() const;

 private:
  std::atomic<bool> hold_{false}, mark_active_{false};
  std::atomic<int> started_{0}, waiting_{0};
  mutable std::mutex m_;
  std::map<std::string, Result<StepOutcome>> answers_;
  std::vector<std::string> order_;
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  ~EngineTest() override;

  // Builds the engine (not started) with the options the test set so far.
  std::shared_ptr<Engine> make_engine();
  // Builds and starts it (recovery and the scheduler task).
  std::shared_ptr<Engine> start_engine();
  template <class T>
  T run(Task<T> task) {
    return block_on(rt_.executor(), std::move(task));
  }
  // Saves a site whose jobs the connector serves from memory.
  std::shared_ptr<MemoryFs> add_site(const std::string& id, const std::string& name = "");
  // Saves the site record only (the test serves its backend).
  void save_site(const std::string& id, const std::string& name = "");
  void save_settings(const std::function<void(Settings&)>& change);
  TransferJob insert(TransferJob job);
  TransferJob job(const std::string& id);
  // Waits (real time, bounded) until `done` holds; false when it never did.
  bool eventually(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool state_becomes(const std::string& id, JobState s);
  // Waits until the line was logged at that level (runners log after their last write).
  bool logged(const LogCapture& log, log::Level level, const std::string& message);

  TempDir dir_;
  Runtime rt_{4, 4};
  std::shared_ptr<Store> store_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<FakeConnector> connector_ = std::make_shared<FakeConnector>();
  std::shared_ptr<MemoryFs> local_ = MemoryFs::make();
  std::shared_ptr<ScriptedBody> body_ = std::make_shared<ScriptedBody>();
  EngineOptions options_;
  std::shared_ptr<Engine> engine_;
};

// A queued file job of `site` with its required fields filled.
TransferJob file_job(const std::string& id, const std::string& site, Direction d = Direction::Download,
                     std::int64_t priority = 0);

}  // namespace zav::test
