// Access levels and activity reports against our fake organisation server: the refusals with
// their texts (queue_add refusing before any job exists), and the reports of finished jobs, sent
// in batches once each, kept while the server cannot take them and across a restart.
#include <gtest/gtest.h>

#include <fstream>

#include "core/engine/engine.hpp"
#include "core/engine/site_connector.hpp"
#include "core/fs/local/local_fs.hpp"
#include "desktop/event_relay.hpp"
#include "desktop/org/org_activity.hpp"
#include "desktop/org/site_access.hpp"
#include "tests/org/org_env.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

using desktop::AccessLevel;

// Every site is this computer's disk: the engine's jobs on a department site really run.
class LocalSites final : public SiteConnector {
 public:
  // Both arguments are ignored, so a job's remote path is a path on this disk. That is why the
  // upload test places its remote file inside its own temporary folder.
  Task<Result<RemoteFsPtr>> connect(std::string, Prompting) override {
    co_return RemoteFsPtr(LocalFs::make());
  }
};

// The engine gets the executor this coroutine runs on, which is the one handed to block_on. Taking
// the pointer by value keeps the engine alive for as long as the coroutine frame exists.
Task<Status> start_on_runtime(std::shared_ptr<Engine> engine) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  co_return engine->start(executor);
}

class OrgAccess : public OrgFixture {
 protected:
  // Replaces the whole map instead of merging into it, so a site left out has no level at all. No
  // sign-in is needed.
  void use_levels(std::map<std::string, AccessLevel, std::less<>> levels) {
    run().org().change_session([&](desktop::OrgSession& s) { s.levels = std::move(levels); });
  }
  // The reports the fake received, in order.
  std::vector<json::Value> received() { return fake_org().control("GET", "activity").items(); }
  // The raw bodies of the posts that reached the fake, including those it was scripted to refuse.
  // received() differs: after a scripted 500 there is one post here and nothing there.
  std::vector<std::string> activity_posts() {
    std::vector<std::string> out;
    for (const json::Value& r : fake_org().requests())
      if (r.find("path")->as_string() == "/api/v1/activity") out.push_back(r.find("body")->as_string());
    return out;
  }
  // A running engine over the run's store whose finished jobs are reported as in the program.
  Engine& start_engine() {
    // The engine works on the same store as the commands, so a job added by queue_add is the one
    // it runs and the one list_jobs shows.
    EngineOptions options;
    options.store = run().state->store;
    options.connector = std::make_shared<LocalSites>();
    options.local = LocalFs::make();
    auto org = run().state->org;
    // The hook carries its own handle to the organisation state and passes each written job on;
    // record_job_activity decides what becomes a report.
    options.on_job_written = [org](Engine& engine, const TransferJob& job) {
      desktop::record_job_activity(*org, engine, job);
    };
    run().state->engine = Engine::make(std::move(options));
    // The engine is put into the state before it is started. The check is an EXPECT because this
    // function returns a value, so a failed start does not stop the test by itself.
    EXPECT_TRUE(block_on(runtime_.executor(), start_on_runtime(run().state->engine)));
    return *run().state->engine;
  }
};

TEST_F(OrgAccess, LevelsRefuseWithTheirTexts) {
  use_levels(
      {{"org:up", AccessLevel::Upload}, {"org:ro", AccessLevel::Read}, {"org:all", AccessLevel::Full}});
  const desktop::OrgState* org = &run().org();
  struct Case {
    std::string site;
    AccessLevel needed;
    std::string refusal;  // empty: allowed
  };
  // The levels rise from read over upload to full, and a refusal names both the level held and the
  // one needed. An "org:" site without a level is refused even for reading. Sites without that
  // exact prefix are not restricted: "mine" passes, and so does "Org:up", because case counts.
  const std::vector<Case> cases = {
      {"org:up", AccessLevel::Full,
       "your access to this site is upload; ask your department admin for full access"},
      {"org:ro", AccessLevel::Upload,
       "your access to this site is read-only; ask your department admin for upload access"},
      {"org:ro", AccessLevel::Full,
       "your access to this site is read-only; ask your department admin for full access"},
      {"org:ro", AccessLevel::Read, ""},
      {"org:all", AccessLevel::Full, ""},
      {"org:gone", AccessLevel::Read, "you no longer have access to this site"},
      {"mine", AccessLevel::Full, ""},
      {"Org:up", AccessLevel::Full, ""},
  };
  for (const Case& c : cases) {
    Status got = desktop::check_site_access(org, c.site, c.needed);
    if (c.refusal.empty()) {
      EXPECT_TRUE(got) << c.site;
    } else {
      ASSERT_FALSE(got) << c.site;
      // Compares the whole error, so the kind is checked along with the text.
      EXPECT_EQ(got.error(), CoreError::permission(c.refusal)) << c.site;
    }
  }
  // A copy touches two sites: the source needs read, the destination upload. With the same
  // read-only site at both ends the destination is refused; changing only the destination to
  // "org:up" lets the same source through.
  NewTransfer copy;
  copy.direction = Direction::Copy;
  copy.profile_id = "org:ro";
  copy.dest_profile_id = "org:ro";
  copy.remote_path = "/a";
  copy.local_path = "/b";
  Status got = desktop::check_job_access(org, copy);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().detail,
            "your access to this site is read-only; ask your department admin for upload access");
  copy.dest_profile_id = "org:up";
  EXPECT_TRUE(desktop::check_job_access(org, copy));
}

TEST_F(OrgAccess, AReadOnlyMemberCannotQueueAnUploadToADepartmentSite) {
  // The site and its level have to be in the fake before sign_in, because signing in is what
  // brings them into the session.
  fake_org().state(R"({"sites":[{"id":"d1","name":"Team","level":"read","host":"127.0.0.1"}]})");
  sign_in();
  start_engine();
  const std::string item = R"({"items":[{"profile_id":"org:d1","direction":"upload","local_path":"/tmp/x",)"
                           R"("remote_path":"/x","size":null}]})";
  auto r = run().call("queue_add", item);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(
      r.json,
      R"({"code":"PERMISSION_DENIED","message":"permission denied: your access to this site is read-only; ask your )"
      R"(department admin for upload access","retryable":false})");
  // The empty list shows that the check ran before anything was written, not that a stored job
  // failed later.
  EXPECT_TRUE(run().state->store->list_jobs()->empty());
  // A download is within the level.
  const std::string down = R"({"items":[{"profile_id":"org:d1","direction":"download","local_path":"/tmp/x",)"
                           R"("remote_path":"/x","size":null}]})";
  EXPECT_TRUE(run().call("queue_add", down).ok);
}

TEST_F(OrgAccess, AFinishedJobIsReportedOnceAndReportsCloseTogetherGoAsOneBatch) {
  fake_org().state(R"({"sites":[{"id":"d1","name":"Team","level":"upload","host":"127.0.0.1"}]})");
  sign_in();
  start_engine();
  TempDir files;
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the job can read it. Its five bytes match the size given in the item.
  std::ofstream(files.path() / "a.txt") << "hello";
  const std::string item = R"({"items":[{"profile_id":"org:d1","direction":"upload","local_path":")" +
                           (files.path() / "a.txt").string() + R"(","remote_path":")" +
                           (files.path() / "up.txt").string() + R"(","size":5}]})";
  ASSERT_TRUE(run().call("queue_add", item).ok);
  // Jobs run in the background, so the store is polled. The listing can itself fail, hence the
  // test of `jobs` before its size is read.
  ASSERT_TRUE(eventually([&] {
    auto jobs = run().state->store->list_jobs();
    return jobs && jobs->size() == 1 && (*jobs)[0].state == JobState::Completed;
  }));
  // Reported within the batch the job's report opened.
  desktop::ActivityReport more{"org:d1", "create_folder", "/new", std::nullopt, std::nullopt, std::nullopt};
  // These calls have to follow the finished job closely; reported much later, they would go out in
  // a batch of their own and the count of one post would fail.
  run().org().report_activity(more);
  run().org().report_activity(
      {"org:d1", "rename", "/b", std::string("file, was a"), std::nullopt, std::nullopt});
  run().org().report_activity(
      {"mine", "rename", "/b", std::nullopt, std::nullopt, std::nullopt});  // not ours to tell

  // Waits for three or more, so a surplus report is not hidden by the wait but caught by the exact
  // count further down.
  ASSERT_TRUE(eventually([&] { return received().size() >= 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // a second batch would have gone by now
  auto posts = activity_posts();
  ASSERT_EQ(posts.size(), 1u);
  auto records = received();
  ASSERT_EQ(records.size(), 3u);
  std::vector<std::string> actions;
  for (const json::Value& rec : records)
    actions.push_back(rec.find("action")->as_string());
  // Sorted because the order between the job's own report and the ones made by hand is not part of
  // what is tested.
  std::sort(actions.begin(), actions.end());
  EXPECT_EQ(actions, (std::vector<std::string>{"create_folder", "rename", "upload"}));
  // Keys in ascending order, the site without its prefix.
  EXPECT_TRUE(posts[0].find(R"({"action":"create_folder","at":)") != std::string::npos) << posts[0];
  // The record is matched in two parts around its time, which changes from run to run. Values that
  // were not given are written as null and not left out.
  EXPECT_TRUE(posts[0].find(R"(,"details":null,"digest":null,"path":"/new","site_id":"d1","size":null})") !=
              std::string::npos)
      << posts[0];
  EXPECT_EQ(posts[0].find("mine"), std::string::npos);
}

TEST_F(OrgAccess, ReportsTheServerCannotTakeWaitForTheNextAndSurviveARestart) {
  sign_in();
  fake_org().script(R"({"method":"POST","path":"/api/v1/activity","status":500,"body":{"message":"busy"}})");
  run().org().report_activity(
      {"org:d1", "delete", "/a", std::string("permanently"), std::nullopt, std::nullopt});
  // Two waits are needed: the fake logs the post before the client has handled the 500, and only
  // then is the report back among the pending ones.
  ASSERT_TRUE(eventually([&] { return activity_posts().size() == 1; }));
  ASSERT_TRUE(eventually([&] { return run().org().pending_activity().size() == 1; }));
  EXPECT_TRUE(received().empty());

  // The program ends before another report; the next start sends what waited.
  fake_org().script(R"({"method":"GET","path":"/api/v1/config","drop":true})");
  restart().restore();
  ASSERT_TRUE(eventually([&] { return received().size() == 1; }));
  EXPECT_EQ(received()[0].find("action")->as_string(), "delete");
  ASSERT_TRUE(eventually([&] { return run().org().pending_activity().empty(); }));
  // The file that carried the report across the restart is gone once nothing waits, so a further
  // start would not send it again.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "org-activity.json"));

  // A refusal drops the batch.
  fake_org().script(R"({"method":"POST","path":"/api/v1/activity","status":403})");
  run().org().report_activity({"org:d1", "purge", "/b", std::nullopt, std::nullopt, std::nullopt});
  // The third post: the first was answered with 500, the second was the successful resend, and
  // this one gets the 403.
  ASSERT_TRUE(eventually([&] { return activity_posts().size() == 3; }));
  // The post is visible before its answer has been handled, so the client is given a moment to
  // either drop the batch or put it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(run().org().pending_activity().empty());
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(OrgAccess, TheQueueOfReportsIsBoundedAndSignedOutReportsAreDropped) {
  desktop::OrgState lonely(fake_org().client);  // no application: nothing is uploaded
  // No session is set yet, so the report is dropped at once and not kept for a later sign-in.
  lonely.report_activity({"org:d1", "edit", "/x", std::nullopt, std::nullopt, std::nullopt});
  EXPECT_TRUE(lonely.pending_activity().empty());

  // With a server and token set, reports are kept, and with no application to send them the queue
  // can only grow, which makes its limit testable.
  lonely.set_session(fake_org().url(), std::string(kOrgToken));
  LogCapture logs;
  // Five more than the limit. The oldest are dropped, "/0" to "/4", which leaves "/5" at the
  // front, and the five drops together log one warning.
  for (std::size_t i = 0; i < desktop::kMaxPendingActivity + 5; ++i)
    lonely.report_activity(
        {"org:d1", "edit", "/" + std::to_string(i), std::nullopt, std::nullopt, std::nullopt});
  auto pending = lonely.pending_activity();
  ASSERT_EQ(pending.size(), desktop::kMaxPendingActivity);
  EXPECT_EQ(pending.front().find("path")->as_string(), "/5");
  EXPECT_EQ(logs.messages(log::Level::Warn).size(), 1u);
}

}  // namespace
}  // namespace zav::test
