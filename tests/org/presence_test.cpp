// Presence reports against our fake organisation server, paced by the organisation clock that the
// test moves: what a report lists (department sessions and unfinished department transfers only),
// the first report 5 s after the session's tasks start, an unchanged one again only after 30 s, a
// change within 5 s, a report that could not be sent sent again at the next tick, and the task's
// end when the server refuses a report or the session ends.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/store/store.hpp"
#include "desktop/org/org_presence.hpp"
#include "tests/org/org_env.hpp"

namespace zav::test {
namespace {

class OrgPresence : public OrgFixture {
 protected:
  std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (const json::Value& r : fake_org().requests())
      if (r.find("method")->as_string() == "PUT" && r.find("path")->as_string() == "/api/v1/presence")
        out.push_back(r.find("body")->as_string());
    return out;
  }
  // Moves the clock one tick and waits until the task is asleep again.
  void tick() {
    const std::size_t asked = run().clock->asked().size();
    run().clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(
        eventually([&] { return run().clock->asked().size() > asked && run().clock->sleeping() == 1; }));
  }
  void started() {
    sign_in();
    ASSERT_TRUE(eventually([&] { return run().clock->sleeping() == 1; }));
    ASSERT_EQ(run().clock->asked(), std::vector<std::chrono::seconds>{std::chrono::seconds(5)});
  }
  void add_job(std::string id, Direction direction, JobState state, std::string site,
               std::optional<std::string> dest, std::string remote, std::string local, bool dir = false,
               std::optional<std::uint64_t> total = 100) {
    TransferJob job;
    job.id = std::move(id);
    job.direction = direction;
    job.state = state;
    job.profile_id = std::move(site);
    job.dest_profile_id = std::move(dest);
    job.remote_path = std::move(remote);
    job.local_path = std::move(local);
    job.is_dir = dir;
    job.bytes_done = 10;
    job.bytes_total = total;
    job.created_at = static_cast<std::int64_t>(run().state->store->list_jobs()->size());
    ASSERT_TRUE(run().state->store->insert_job(job));
  }
};

TEST_F(OrgPresence, AReportListsDepartmentSessionsAndUnfinishedDepartmentTransfers) {
  auto& sessions = run().state->sessions->map;
  sessions["s1"] = desktop::Session{"/", std::string("org:d1"), nullptr};
  sessions["s2"] = desktop::Session{"/", std::string("org:d1"), nullptr};
  sessions["s3"] = desktop::Session{"/", std::string("mine"), nullptr};
  sessions["s4"] = desktop::Session{"/", std::string("device:pc1"), nullptr};
  sessions["s5"] = desktop::Session{"/", std::nullopt, nullptr};
  add_job("j1", Direction::Download, JobState::Active, "org:d1", {}, "/team/a.txt", "/home/ann/a.txt");
  add_job("j2", Direction::Download, JobState::Active, "mine", {}, "/x", "/home/ann/x");
  add_job("j3", Direction::Copy, JobState::Paused, "mine", "org:d2", "/src/b.bin", "/dst\\b.bin");
  add_job("j4", Direction::Upload, JobState::Conflict, "org:d1", {}, "/team/up/c.doc", "/home/ann/c.doc");
  add_job("j5", Direction::Upload, JobState::Completed, "org:d1", {}, "/team/done", "/home/done");
  add_job("j6", Direction::Upload, JobState::Queued, "org:d1", {}, "/team/dir", "/home/dir", true);
  add_job("j7", Direction::Copy, JobState::RetryWait, "org:d3", "mine", "/from/d.txt", "/to/d.txt", false,
          std::nullopt);
  add_job("j8", Direction::Download, JobState::Failed, "org:d3", {}, "/from/e.txt", "/to/e.txt");
  add_job("j9", Direction::Download, JobState::Cancelled, "org:d3", {}, "/from/f.txt", "/to/f.txt");

  const json::Value report = block_on(runtime_.executor(), desktop::presence_report(*run().state));
  EXPECT_EQ(
      json::write(report),
      R"({"connections":["d1","d1"],"transfers":[)"
      R"({"site_id":"d1","direction":"download","state":"active","name":"a.txt","path":"/team/a.txt","bytes_done":10,"bytes_total":100},)"
      R"({"site_id":"d2","direction":"copy","state":"paused","name":"b.bin","path":"/dst\\b.bin","bytes_done":10,"bytes_total":100},)"
      R"({"site_id":"d1","direction":"upload","state":"conflict","name":"c.doc","path":"/team/up/c.doc","bytes_done":10,"bytes_total":100},)"
      R"({"site_id":"d3","direction":"copy","state":"retry_wait","name":"d.txt","path":"/from/d.txt","bytes_done":10,"bytes_total":null}]})");
}

TEST_F(OrgPresence, ReportsGoOutEveryFiveSecondsWhenChangedAndEveryThirtyWhenNot) {
  started();
  EXPECT_TRUE(reports().empty());
  tick();  // t = 5: the first report at once
  ASSERT_EQ(reports(), std::vector<std::string>{R"({"connections":[],"transfers":[]})"});
  for (int t = 10; t <= 30; t += 5) {
    tick();
    EXPECT_EQ(reports().size(), 1u) << "t = " << t;
  }
  tick();  // t = 35: 30 s after the last one
  EXPECT_EQ(reports().size(), 2u);

  // A change goes out at the next tick.
  add_job("j1", Direction::Download, JobState::Queued, "org:d1", {}, "/a", "/home/a");
  tick();
  ASSERT_EQ(reports().size(), 3u);
  EXPECT_NE(reports().back().find(R"("site_id":"d1")"), std::string::npos) << reports().back();

  // A report the server did not take (a connection error) is sent again 5 s later.
  fake_org().script(R"({"method":"PUT","path":"/api/v1/presence","status":503,"body":{"message":"busy"}})");
  ASSERT_TRUE(run().state->store->remove_job_with_children("j1"));
  tick();
  tick();
  const auto sent = reports();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[3], sent[4]);
  EXPECT_EQ(sent[4], R"({"connections":[],"transfers":[]})");
  EXPECT_EQ(run().clock->sleeping(), 1u);
}

TEST_F(OrgPresence, TheTaskEndsWhenTheServerRefusesAReportOrTheSessionEnds) {
  started();
  fake_org().script(R"({"method":"PUT","path":"/api/v1/presence","status":400,"body":{"message":"no"}})");
  run().clock->advance(std::chrono::seconds(5));
  EXPECT_TRUE(eventually([&] { return reports().size() == 1; }));
  EXPECT_TRUE(eventually([&] { return run().clock->sleeping() == 0; }));
  const std::size_t asked = run().clock->asked().size();
  run().clock->advance(std::chrono::seconds(60));
  EXPECT_EQ(run().clock->asked().size(), asked);

  // A new session starts a new task; signing out ends it.
  sign_in();
  ASSERT_TRUE(eventually([&] { return run().clock->sleeping() == 1; }));
  EXPECT_EQ(run().call("org_sign_out").json, "null");
  EXPECT_TRUE(eventually([&] { return run().clock->sleeping() == 0; }));
}

}  // namespace
}  // namespace zav::test
