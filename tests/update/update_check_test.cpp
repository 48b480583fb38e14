// The update task, one check and the commands, in an application handle without a window: checks
// against the https test server that install into a copy of a program file, the failures the
// status reports, one check at a time, progress without a length, "off", and update_restart.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/store/store.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/registry.hpp"
#include "desktop/updates/staged_install.hpp"
#include "desktop/updates/update_check.hpp"
#include "desktop/updates/updates_state.hpp"
#include "platform/update_install.hpp"
#include "tests/shell/recording_events.hpp"
#include "tests/support/task_runner.hpp"
#include "tests/update/update_fixture.hpp"

namespace zav::test {
namespace {

using namespace std::chrono_literals;

// Takes update checks from a published manifest to a swapped program file and compares the JSON
// state that the check, the commands and the sent events give. SetUp puts a short text file where
// the running program would be and opens a store. A test then publishes a build and its manifest
// through UpdateFixture and calls start, which must come before check or call because it gives the
// app its updater. check waits for one whole check, call goes through the command registry as the
// page does, and statuses reads what was sent meanwhile.
class UpdateCheckTest : public UpdateFixture {
 protected:
  TaskRunner tasks;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::filesystem::path program = dir.path() / "app" / "zav-courier";
  std::atomic<int> restarts{0};
  desktop::App app;
  std::shared_ptr<desktop::AppState> state = std::make_shared<desktop::AppState>();

  void SetUp() override {
    std::filesystem::create_directories(program.parent_path());
    put_file(program, "running program");
    auto store = Store::open(dir.path() / "db");
    ASSERT_TRUE(store);
    state->store = *store;
  }

  // The application with its updater pointed at `manifest`.
  void start(const std::string& manifest, std::chrono::milliseconds first_wait = 20s) {
    desktop::AppParts parts;
    parts.executor = tasks.runtime().executor();
    parts.events = events;
    parts.paths.data_dir = [this]() -> Result<std::filesystem::path> { return dir.path() / "data"; };
    // Counts instead of restarting, so the test process goes on and can see whether a restart was
    // asked for.
    parts.restart = [this] { ++restarts; };
    // A fresh App gets a fresh Updates below, so a test may call start again without the outcome
    // of one check answering for the next.
    app = desktop::App(std::move(parts));
    desktop::UpdatesConfig config;
    // The local config hides the fixture's method of the same name, hence this->.
    config.updater = this->config(manifest);
    // Offers are measured against this version: 0.3.8 is installed, 0.3.6 counts as up to date.
    config.running_version = "0.3.7";
    config.program = program;
    // This wait matters to run_update_task. Tests that call run_update_check directly are not held
    // up by it, so they keep the long default.
    config.first_wait = first_wait;
    config.interval = 1h;
    app.manage(std::make_shared<desktop::Updates>(std::move(config)));
    app.manage(state);
  }

  // Payloads stay in the order they were sent, so front is the first status and back the latest.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : events->sent())
      if (e.event == "update-status") out.push_back(e.payload);
    return out;
  }

  std::string check() { return json::write(tasks.run(desktop::run_update_check(app))); }

  // Answers the page gets: ok and the JSON text.
  webview::Reply call(const std::string& command) {
    desktop::CommandRegistry registry(tasks.runtime().executor(), app);
    desktop::register_commands(registry);
    // The responder holds a reference to this local promise, so call has to stay here until the
    // reply is in.
    std::promise<webview::Reply> promise;
    webview::CommandRequest request{"main", command, "{}", webview::Responder([&promise](webview::Reply r) {
                                      promise.set_value(std::move(r));
                                    })};
    EXPECT_TRUE(registry.dispatch(request));
    auto future = promise.get_future();
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    return future.get();
  }
};

TEST_F(UpdateCheckTest, ANewerSignedBuildIsInstalledAndStaysInstalled) {
  const std::string bytes = small_program();
  const std::string manifest = unique("latest.json");
  start(publish_manifest(manifest, "0.3.8", publish(unique("build"), bytes)));
  // No check has run yet, so this is the state the updater starts in.
  EXPECT_EQ(call("update_status").json, R"({"state":"off"})");

  EXPECT_EQ(check(), R"({"state":"installed","version":"0.3.8","notes":"Faster."})");
  EXPECT_EQ(file_bytes(program), bytes);
  // The replaced program is kept under the swap's old name.
  EXPECT_EQ(file_bytes(platform::update_swap_paths(program).old_file), "running program");
  const auto sent = statuses();
  // How many statuses come between the first and the last is left open, since download progress
  // may add some.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front(), R"({"state":"checking"})");
  EXPECT_EQ(sent.back(), R"({"state":"installed","version":"0.3.8","notes":"Faster."})");
  EXPECT_EQ(server.requests("/" + manifest), 1);

  // Final for the run: no request goes out, the staged slot is empty.
  EXPECT_EQ(check(), R"({"state":"installed","version":"0.3.8","notes":"Faster."})");
  EXPECT_EQ(call("update_check_now").json, R"({"state":"installed","version":"0.3.8","notes":"Faster."})");
  EXPECT_EQ(server.requests("/" + manifest), 1);
  EXPECT_FALSE(desktop::install_staged_update(app, false));

  // The restart goes ahead for an installed update.
  EXPECT_TRUE(call("update_restart").ok);
  EXPECT_EQ(restarts, 1);
}

TEST_F(UpdateCheckTest, FailuresLeaveTheProgramAndSayWhy) {
  const std::string bytes = small_program();
  platform::UpdateBuild forged = publish(unique("forged"), bytes);
  // A well-formed signature from the right key, but over other bytes, so it is the match with the
  // content that has to fail.
  forged.signature = publish(unique("other-bytes"), "something else").signature;
  struct Case {
    std::string name;
    std::string version;
    platform::UpdateBuild build;
    std::string message;
  };
  // Each build breaks one thing and is right otherwise. The size case serves 512 * 1024 = 524288
  // bytes while its manifest says 10. The Windows case swaps the first two bytes for MZ before
  // signing, so its size and signature hold and the file's header is what gets refused.
  const std::vector<Case> cases = {
      {"a wrong signature", "0.3.8", forged, "the update's signature is not valid"},
      {"another key", "0.3.8", publish(unique("other-key"), bytes, &other_key),
       "the update was signed by another key"},
      {"wrong size", "0.3.8", publish(unique("size"), bytes, nullptr, 10),
       "the download has 524288 bytes, not the 10 the manifest gives"},
      {"a Windows program", "0.3.8", publish(unique("mz"), "MZ" + bytes.substr(2)),
       "the update is not a Linux program for this computer (a Windows program)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(publish_manifest(unique("latest.json"), c.version, c.build));
    // The typed answer is used rather than its JSON because checked_at differs from run to run.
    const auto answer = tasks.run(desktop::run_update_check(app));
    ASSERT_TRUE(std::holds_alternative<desktop::UpdateFailed>(answer)) << json::write(answer);
    EXPECT_EQ(std::get<desktop::UpdateFailed>(answer).message, c.message);
    EXPECT_GT(std::get<desktop::UpdateFailed>(answer).checked_at, 0);
    EXPECT_EQ(file_bytes(program), "running program");
    // is_empty throws for a missing path, so this also needs the data folder to exist by now, with
    // no download left in it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "data"));
    EXPECT_FALSE(std::filesystem::exists(platform::update_swap_paths(program).new_file));
  }
  // A cut download, and a server that is not there.
  start(publish_manifest(unique("cut.json"), "0.3.8",
                         publish(unique("cut"), bytes, nullptr, std::nullopt, "/cut/")));
  // The end of the message is left open because it depends on the transfer. The check() after <<
  // runs just when the expectation fails, and is then a further check.
  EXPECT_TRUE(check().starts_with(R"({"state":"failed","message":"the download was interrupted: )"))
      << check();
  start("https://127.0.0.1:1/latest.json");
  EXPECT_TRUE(check().starts_with(R"({"state":"failed","message":")"));
  EXPECT_EQ(file_bytes(program), "running program");
}

TEST_F(UpdateCheckTest, NoDowngradeAndNoUpdateToRestartInto) {
  // The build is signed and sound, so its lower version, 0.3.6 against the running 0.3.7, is the
  // reason it is not installed.
  start(publish_manifest(unique("latest.json"), "0.3.6", publish(unique("build"), small_program())));
  const std::string answer = check();
  EXPECT_TRUE(answer.starts_with(R"({"state":"up_to_date","checked_at":)")) << answer;
  EXPECT_EQ(file_bytes(program), "running program");
  // An up-to-date state leaves nothing to restart into: the command answers with an error, a plain
  // JSON string, and the restart callback is not run.
  const auto refused = call("update_restart");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"("No update is ready to install.")");
  EXPECT_EQ(restarts, 0);
}

TEST_F(UpdateCheckTest, OneCheckAtATimeAndProgressWithoutALength) {
  // 512 KiB in 64 KiB pieces 0.15 s apart: about 1.2 s of "downloading".
  start(publish_manifest(unique("latest.json"), "0.3.8",
                         publish(unique("build"), small_program(), nullptr, std::nullopt, "/nolength/")));
  // If an assertion below returns early, the future's destructor still waits for this thread, so
  // the fixture is not torn down under a running check.
  auto first = std::async(std::launch::async, [this] { return check(); });
  std::string during;
  // Polls for at most 400 * 10 ms = 4 s and stops at the first downloading status, which leaves
  // most of the slow download for the second check to fall into.
  for (int i = 0; i < 400 && during.empty(); ++i) {
    for (const auto& s : statuses())
      if (s.find("\"downloading\"") != std::string::npos) during = s;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(during.empty());
  // A check asked for while one runs does not start another or wait for it; it answers with the
  // state of the moment.
  const std::string second = check();
  EXPECT_TRUE(second.starts_with(R"({"state":"downloading","version":"0.3.8","downloaded":)")) << second;
  // Without a length in the response the total is null, although the manifest names a size.
  EXPECT_TRUE(during.ends_with(R"(,"total":null})")) << during;
  EXPECT_EQ(first.get(), R"({"state":"installed","version":"0.3.8","notes":"Faster."})");
}

TEST_F(UpdateCheckTest, TheTaskWithAutomaticUpdatesOffSendsNoRequest) {
  auto settings = state->store->load_settings();
  ASSERT_TRUE(settings);
  // Saved before the task is spawned, so its first look at the settings already finds updates off.
  settings->autoUpdate = false;
  ASSERT_TRUE(state->store->save_settings(*settings));
  const std::string manifest = unique("latest.json");
  // The newer build is really on offer, so the missing request can be put down to the setting. The
  // 10 ms first wait lets the task act at once.
  start(publish_manifest(manifest, "0.3.8", publish(unique("build"), small_program())), 10ms);
  app.spawn(desktop::run_update_task(app));
  for (int i = 0; i < 300 && statuses().empty(); ++i)
    std::this_thread::sleep_for(10ms);
  // Exactly one status: with an interval of an hour the task does not come round again during the
  // test.
  ASSERT_EQ(statuses(), std::vector<std::string>{R"({"state":"off"})"});
  EXPECT_EQ(server.requests("/" + manifest), 0);
}

TEST_F(UpdateCheckTest, UnreadableSettingsMeanOff) {
  // Writes past save_settings to get a stored value that cannot be parsed.
  state->store->with_connection([](db::Connection& c) {
    auto s =
        c.prepare("INSERT OR REPLACE INTO settings(key, value) VALUES ('app', 'not a settings document')");
    ASSERT_TRUE(s && s->run());
  });
  // load_settings hides the damage and says updates are on, so the task has to tell unreadable
  // settings from default ones to end up at off.
  ASSERT_TRUE(state->store->load_settings()->autoUpdate);  // the defaults the store falls back to
  const std::string manifest = unique("latest.json");
  start(publish_manifest(manifest, "0.3.8", publish(unique("build"), small_program())), 10ms);
  app.spawn(desktop::run_update_task(app));
  for (int i = 0; i < 300 && statuses().empty(); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(statuses(), std::vector<std::string>{R"({"state":"off"})"});
  EXPECT_EQ(server.requests("/" + manifest), 0);
  EXPECT_EQ(file_bytes(program), "running program");
}

}  // namespace
}  // namespace zav::test
