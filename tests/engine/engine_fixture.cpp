/*
 * Supplies the engine tests with a real store in a temporary directory, a connector that hands out
 * prepared file systems, and a scripted replacement for the work of a file job. The constructor
 * fills the options, a test may then adjust them, and the engine is built from them on request.
 * The connector and the scripted body are used from runtime threads and from the test's thread at
 * once, so their maps and lists sit behind a mutex. Tests observe progress by polling until a
 * condition holds or a limit passes.
 */
#include "tests/engine/engine_fixture.hpp"

#include "core/async/timeout.hpp"
#include "core/async/with_cancel.hpp"
#include "tests/support/site_builder.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace zav::test {

// Failure, file system and hold are all read on entry, before any wait. A connect that is held
// therefore keeps the failure it started with, even if the test clears it before the release. A
// set failure wins over a served site.
Task<Result<RemoteFsPtr>> FakeConnector::connect(std::string site_id, Prompting prompting) {
  RemoteFsPtr fs;
  std::optional<CoreError> error;
  bool hold = false;
  {
    // The lock ends with this block: held across the co_await below, it would block the test's own
    // calls and might be unlocked on another thread.
    std::lock_guard lock(m_);
    ++connects_[site_id];
    promptings_.push_back(prompting);
    if (auto f = failing_.find(site_id); f != failing_.end()) error = f->second;
    if (auto s = sites_.find(site_id); s != sites_.end()) fs = s->second;
    hold = held_site_ == site_id;
  }
  if (hold) {
    ++waiting_;
    // With redirect_error a broken-off wait lands in ec instead of throwing, so the count of
    // waiting connects goes down on both paths.
    ErrorCode ec;
    co_await gate_.wait(asio::redirect_error(asio::use_awaitable, ec));
    --waiting_;
    if (ec) co_return fail(CoreError::cancelled());
  }
  if (error) co_return fail(*error);
  if (!fs) co_return fail(CoreError::not_found("profile " + site_id));
  co_return fs;
}

std::shared_ptr<MemoryFs> FakeConnector::add_site(const std::string& id) {
  std::lock_guard lock(m_);
  auto& fs = sites_[id];
  // Asking again for the same id returns the same file system, so its contents and counts carry
  // on. If something other than a MemoryFs was served there, the cast gives null and a new one
  // takes its place.
  if (auto memory = std::dynamic_pointer_cast<MemoryFs>(fs)) return memory;
  auto memory = MemoryFs::make();
  fs = memory;
  return memory;
}

void FakeConnector::serve(const std::string& id, RemoteFsPtr fs) {
  std::lock_guard lock(m_);
  sites_[id] = std::move(fs);
}

void FakeConnector::fail_with(const std::string& id, std::optional<CoreError> error) {
  std::lock_guard lock(m_);
  if (error) {
    failing_.insert_or_assign(id, *error);
  } else {
    failing_.erase(id);
  }
}

int FakeConnector::connects(const std::string& id) const {
  std::lock_guard lock(m_);
  auto it = connects_.find(id);
  return it == connects_.end() ? 0 : it->second;
}

std::vector<SiteConnector::Prompting> FakeConnector::promptings() const {
  std::lock_guard lock(m_);
  return promptings_;
}

FileBody ScriptedBody::body() {
  // The lambda keeps a bare pointer to this object, which must outlive the jobs running it.
  return [this](std::shared_ptr<Engine> engine, TransferJob job, RemoteFsPtr, RemoteFsPtr,
                CancellationToken token) -> Task<Result<StepOutcome>> {
    ++started_;
    {
      std::lock_guard lock(m_);
      order_.push_back(job.id);
    }
    if (mark_active_) {
      auto a = engine->update_job_with(job.id, [](TransferJob& j) { j.state = JobState::Active; });
      if (!a) co_return fail(a.error());
    }
    ++waiting_;
    // Polls each millisecond so that a cancelled token ends the hold with the sleep's error. The
    // answer is looked up only afterwards, so a test can still set it while the job is held.
    while (hold_) {
      if (auto s = co_await sleep_for(std::chrono::milliseconds(1), token); !s) {
        --waiting_;
        co_return fail(s.error());
      }
    }
    --waiting_;
    std::lock_guard lock(m_);
    auto it = answers_.find(job.id);
    // A job without a scripted answer simply succeeds.
    if (it == answers_.end()) co_return StepOutcome{StepDone{}};
    co_return it->second;
  };
}

void ScriptedBody::answer(const std::string& id, Result<StepOutcome> r) {
  std::lock_guard lock(m_);
  answers_.insert_or_assign(id, std::move(r));
}

std::vector<std::string> ScriptedBody::order() const {
  std::lock_guard lock(m_);
  return order_;
}

EngineTest::EngineTest() {
  auto s = Store::open_file(dir_.path() / "zav-courier.db");
  // A constructor cannot use the ASSERT macros, so a store that fails to open throws.
  if (!s) throw std::runtime_error(s.error().message());
  store_ = std::move(*s);
  save_settings([](Settings&) {});
  options_.store = store_;
  options_.connector = connector_;
  options_.local = local_;
  options_.clock = clock_;
  options_.file_body = body_->body();
}

// The runtime stops last because the jobs and the scheduler need its threads to wind down. The
// result of the wait is ignored: after five seconds the teardown goes on regardless.
EngineTest::~EngineTest() {
  if (engine_) {
    engine_->shutdown();
    // Running jobs write their last state; give them the moment they need before the store goes.
    eventually([&] { return engine_->running_count() == 0 && !engine_->scheduler_running(); },
               std::chrono::seconds(5));
  }
  rt_.stop();
}

std::shared_ptr<Engine> EngineTest::make_engine() {
  engine_ = Engine::make(options_);
  return engine_;
}

std::shared_ptr<Engine> EngineTest::start_engine() {
  // Builds a new engine even if make_engine was called before, so options_ must be set before this
  // call and earlier engine pointers no longer refer to engine_.
  make_engine();
  auto started = engine_->start(rt_.executor());
  EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().message());
  return engine_;
}

std::shared_ptr<MemoryFs> EngineTest::add_site(const std::string& id, const std::string& name) {
  save_site(id, name);
  return connector_->add_site(id);
}

void EngineTest::save_site(const std::string& id, const std::string& name) {
  test::SiteBuilder p = test::new_site(id).host(id + ".example");
  if (!name.empty()) p.name(name);
  auto saved = store_->save_profile(p, clock_->unix_now());
  EXPECT_TRUE(saved.has_value()) << (saved ? "" : saved.error().message());
}

void EngineTest::save_settings(const std::function<void(Settings&)>& change) {
  auto s = store_->load_settings();
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(s.has_value());
  change(*s);
  ASSERT_TRUE(store_->save_settings(*s).has_value());
}

TransferJob EngineTest::insert(TransferJob job) {
  auto r = store_->insert_job(job);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  // A row written behind the engine's back: its scheduler reads the queue again.
  if (engine_) {
    EXPECT_TRUE(engine_->reload_queue().has_value());
  }
  return job;
}

TransferJob EngineTest::job(const std::string& id) {
  auto j = store_->get_job(id);
  EXPECT_TRUE(j.has_value()) << (j ? "" : j.error().message());
  // The empty job after a failed read lets the test go on to its other checks instead of
  // dereferencing an error.
  return j ? *j : TransferJob{};
}

bool EngineTest::eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // Measures real time, not the test's clock_, which moves only when told to. The condition is
  // tested before the limit, so one that already holds succeeds even with a limit of zero.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool EngineTest::state_becomes(const std::string& id, JobState s) {
  return eventually([&] {
    auto j = store_->get_job(id);
    // A failed read counts as not there yet and is tried again.
    return j && j->state == s;
  });
}

bool EngineTest::logged(const LogCapture& log, log::Level level, const std::string& message) {
  return eventually([&] {
    const auto lines = log.messages(level);
    return std::find(lines.begin(), lines.end(), message) != lines.end();
  });
}

// Only builds the job; nothing is stored until it is inserted. Paths come from the id, and a copy
// also gets a second site: "X" is paired with "X-dest", which the test must add itself if it is to
// be connected.
TransferJob file_job(const std::string& id, const std::string& site, Direction d, std::int64_t priority) {
  TransferJob j;
  j.id = id;
  j.profile_id = site;
  j.direction = d;
  j.local_path = "/local/" + id;
  j.remote_path = "/remote/" + id;
  j.priority = priority;
  j.max_attempts = 5;
  j.created_at = 1'700'000'000;
  j.updated_at = j.created_at;
  if (d == Direction::Copy) j.dest_profile_id = site + "-dest";
  return j;
}

}  // namespace zav::test
