// Scheduled jobs as the page and the background loop use them: the four commands through the
// command table, and runs between a folder of this computer and the real sshd driven by the loop's
// tick on a clock the test moves (the engine is not started, so queued copies stay queued).
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "core/json/escape.hpp"
#include "core/json/json.hpp"
#include "core/store/store.hpp"
#include "desktop/commands/schedules.hpp"
#include "desktop/schedules/scheduled_runs.hpp"
#include "desktop/shared_states.hpp"
#include "tests/commands/site_peers.hpp"
#include "tests/shell/recording_events.hpp"
#include "tests/support/fake_clock.hpp"

namespace zav::test {
namespace {

using desktop::AppState;

std::string side(const std::optional<std::string>& site, const std::string& path) {
  return R"({"profile_id":)" + (site ? json::quoted(*site) : std::string("null")) + R"(,"path":)" +
         json::quoted(path) + "}";
}

std::string job_json(const std::string& id, const std::string& left, const std::string& right,
                     const std::string& timetable = R"({"every":"interval","minutes":5})") {
  return R"({"job":{"id":)" + json::quoted(id) + R"(,"name":"Backup","enabled":true,"left":)" + left +
         R"(,"right":)" + right + R"(,"mode":"left_to_right","timetable":)" + timetable + "}}";
}

// The "message" of a CommandError reply.
std::string message_of(const webview::Reply& r) {
  const std::string key = R"("message":")";
  const auto at = r.json.find(key);
  if (at == std::string::npos) return r.json;
  return r.json.substr(at + key.size(), r.json.find('"', at + key.size()) - at - key.size());
}

class Schedules : public CommandFixture {
 protected:
  Schedules() : peer_(SiteKind::Sftp) {
    EngineOptions options;
    options.store = state_->store;
    options.connector = std::make_shared<NoSiteConnector>();
    options.clock = clock_;
    state_->engine = Engine::make(std::move(options));
    background_.manage(state_);
    background_.manage(running_);
    Profile p = peer_.profile("s", sshd().port(), *keyring_);
    EXPECT_TRUE(state_->store->save_profile(p, 1));
    EXPECT_TRUE(state_->store->trust_host_key(
        {"127.0.0.1", sshd().port(), "ssh-ed25519", sshd().fingerprint("ssh-ed25519"), 1}));
  }

  ScheduledJob saved(const std::string& timetable = R"({"every":"interval","minutes":5})") {
    auto r = call("schedule_save",
                  job_json("", side(std::nullopt, local_.str()), side("s", peer_.site("")), timetable));
    EXPECT_TRUE(r.ok) << r.json;
    return json::read<ScheduledJob>(r.json).value_or(ScheduledJob{});
  }
  std::optional<ScheduledJob> stored(const std::string& id) {
    auto jobs = state_->store->list_schedules();
    for (auto& j : jobs.value_or(std::vector<ScheduledJob>{}))
      if (j.id == id) return j;
    return std::nullopt;
  }
  // Ticks at the clock's present and waits until every run it started has recorded its outcome.
  std::vector<std::string> tick_and_wait() {
    const auto before = changed_events();
    auto started = desktop::schedule_tick(background_);
    for (int i = 0; i < 300 && changed_events() < before + started.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(changed_events(), before + started.size());
    return started;
  }
  std::size_t changed_events() const {
    std::size_t n = 0;
    for (auto& e : sink_->sent())
      if (e.event == "schedules-changed") ++n;
    return n;
  }
  std::size_t queued_jobs() {
    const JobState queued[] = {JobState::Queued};
    return state_->store->jobs_in_states(queued).value_or(std::vector<TransferJob>{}).size();
  }

  SitePeer peer_;
  TempDir local_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<RecordingEvents> sink_ = std::make_shared<RecordingEvents>();
  std::shared_ptr<desktop::Running> running_ = std::make_shared<desktop::Running>();
  desktop::App background_{[this] {
    desktop::AppParts parts;
    parts.executor = runtime_.executor();
    parts.events = sink_;
    return parts;
  }()};
};

TEST_F(Schedules, SaveRefusesWhatCouldNeverRunAndGivesNewJobsTheirOwnIds) {
  const std::string local = side(std::nullopt, local_.str());
  struct Refusal {
    std::string left, right, message;
  };
  const Refusal refusals[] = {
      {local, side(std::nullopt, "/tmp"), "invalid input: pick a site on at least one side"},
      {local, side("s", ""), "invalid path: no folder given for the right side"},
      {side(std::nullopt, "relative/dir"), side("s", "/x"),
       "invalid path: relative/dir is not an absolute path"},
  };
  for (const Refusal& r : refusals) {
    auto reply = call("schedule_save", job_json("", r.left, r.right));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(message_of(reply), r.message);
  }
  EXPECT_TRUE(state_->store->list_schedules()->empty());

  const ScheduledJob a = saved(), b = saved();
  EXPECT_EQ(a.id.size(), 36u);
  EXPECT_NE(a.id, b.id);
  EXPECT_GT(a.created_at, 0);
  auto list = call("schedules_list");
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(json::read<std::vector<ScheduledJob>>(list.json)->size(), 2u);

  EXPECT_TRUE(call("schedule_delete", R"({"id":"no-such-job"})").ok);
  EXPECT_TRUE(call("schedule_delete", R"({"id":)" + json::quoted(a.id) + "}").ok);
  EXPECT_FALSE(stored(a.id));
  auto missing = call("schedule_run_now", R"({"id":"no-such-job"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(message_of(missing), "not found: scheduled job");
}

TEST_F(Schedules, AJobTheReaderRefusesNeverReachesTheStore) {
  const std::string local = side(std::nullopt, local_.str()), site = side("s", "/x");
  const std::pair<std::string, std::string> cases[] = {
      {R"({"minutes":5})", "missing field `every`"},
      {R"({"every":"hourly","minutes":5})", "unknown variant `hourly`"},
      {R"({"every":"daily","hour":300,"minute":0})", "invalid value: integer `300`"},
      {R"({"every":"interval","minutes":-1})", "invalid value: integer `-1`"},
  };
  for (const auto& [timetable, text] : cases) {
    auto r = call("schedule_save", job_json("", local, site, timetable));
    EXPECT_FALSE(r.ok) << timetable;
    EXPECT_NE(r.json.find(text), std::string::npos) << r.json;
  }
  EXPECT_TRUE(state_->store->list_schedules()->empty());
}

TEST_F(Schedules, ATickRunsDueJobsQueuesTheirCopiesOnceAndRecordsTheOutcome) {
  write_text((local_.path() / "a.txt").string(), "alpha");
  write_text((local_.path() / "sub/b.txt").string(), "beta");
  peer_.write("same.txt", "same");
  write_text((local_.path() / "same.txt").string(), "same");
  const ScheduledJob job = saved();

  clock_->set_unix(job.created_at + 60);
  EXPECT_TRUE(desktop::schedule_tick(background_).empty()) << "not due before five minutes";

  clock_->set_unix(job.created_at + 5 * 60);
  EXPECT_EQ(tick_and_wait(), std::vector<std::string>{job.id});
  auto after = stored(job.id);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->last_run, job.created_at + 5 * 60);
  EXPECT_EQ(after->last_result, "2 transfer(s) queued");
  EXPECT_EQ(queued_jobs(), 2u);

  // The copies are still queued at the next run: nothing is queued twice.
  clock_->advance(std::chrono::minutes(5));
  EXPECT_EQ(tick_and_wait().size(), 1u);
  EXPECT_EQ(stored(job.id)->last_result, "0 transfer(s) queued, 2 still queued from an earlier run");
  EXPECT_EQ(queued_jobs(), 2u);

  // The next run follows from the recorded last run, also for a new engine on the same store.
  clock_->advance(std::chrono::minutes(4));
  EXPECT_TRUE(desktop::schedule_tick(background_).empty());
}

TEST_F(Schedules, RunsThatCannotProceedSayWhyAndOneRunPerJobAtATime) {
  // A missing left folder is an error, never an empty tree.
  auto r = call("schedule_save", job_json("", side(std::nullopt, (local_.path() / "gone").string()),
                                          side("s", peer_.site(""))));
  ASSERT_TRUE(r.ok) << r.json;
  const ScheduledJob job = *json::read<ScheduledJob>(r.json);
  clock_->set_unix(job.created_at + 600);
  tick_and_wait();
  const auto result = stored(job.id)->last_result.value_or("");
  EXPECT_TRUE(result.starts_with("Failed: not found: ")) << result;

  // A run of a job already running ends at once, sending nothing.
  {
    std::lock_guard lock(running_->mutex);
    running_->ids.insert(job.id);
  }
  const auto before = changed_events();
  std::promise<void> ran;
  background_.spawn([](desktop::App app, ScheduledJob j, std::promise<void>& done) -> Task<void> {
    co_await desktop::run_scheduled_job(app, std::move(j));
    done.set_value();
  }(background_, job, ran));
  ran.get_future().wait();
  EXPECT_EQ(changed_events(), before);
}

TEST(ScheduleOutcome, TextsOfACarriedOutPlan) {
  EXPECT_EQ(desktop::schedule_outcome_text({0, 2, {}}), "0 transfer(s) queued, 2 deleted");
  EXPECT_EQ(desktop::schedule_outcome_text({3, 0, {"/a: gone", "/b: gone"}}),
            "3 transfer(s) queued, 2 problem(s): /a: gone");
  EXPECT_EQ(desktop::schedule_outcome_text({0, 0, {}}), "0 transfer(s) queued");
}

}  // namespace
}  // namespace zav::test
