// The three site-list commands as the page calls them, and the background task's pace and events.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/async/runtime.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/registry.hpp"
#include "desktop/sitesync/site_sync_task.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/shell/recording_events.hpp"
#include "tests/sitesync/computer.hpp"
#include "tests/support/site_builder.hpp"

namespace zav::test {
namespace {

using namespace std::chrono_literals;

// Calls the site-sync commands through the registry and runs the background task on a real
// runtime, then checks replies, stored state and recorded events. The fixture hands the state of
// one Computer to the app, which the commands and the task share. set_up() points a computer at
// the file in the test's folder, so a second Computer set up the same way exchanges sites with the
// first. The task's tests poll the store with a time limit, since the task works on other threads.
class SiteSyncCommands : public ::testing::Test {
 protected:
  SiteSyncCommands() {
    app_.manage(a_.state());
    desktop::register_commands(registry_);
  }
  webview::Reply call(std::string command, std::string args = "{}") {
    return call_command(registry_, std::move(command), std::move(args));
  }
  // The file in this test's folder, reached over SFTP as the commands reach it.
  void set_up(Computer& c) {
    c.sftp_holder();
    c.configure("holder", (dir_.path() / "sites.dat").string());
  }
  // Counts only events whose payload is null, so a sites-changed event carrying anything else
  // would show up as missing.
  std::size_t sites_changed() const {
    std::size_t n = 0;
    for (const SentEvent& e : events_->sent())
      n += e.event == "sites-changed" && e.payload == "null";
    return n;
  }

  TempDir dir_;
  // Members are destroyed in reverse order: the registry and the app, which use this executor, go
  // before the runtime does.
  Runtime runtime_{2, 1};
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
  Computer a_;
  desktop::App app_{desktop::AppParts{runtime_.executor(), events_, {}, nullptr, {}, {}}};
  desktop::CommandRegistry registry_{runtime_.executor(), app_};
};

// Tests both sides of the length limit: "eight ch" has 8 characters and is stored, "seven c" has 7
// and is refused. The refusal leaves the earlier passphrase in the keyring.
TEST_F(SiteSyncCommands, PassphraseIsCheckedStoredAndNeverAnswered) {
  EXPECT_EQ(call("site_sync_has_passphrase").json, "false");
  auto set = call("site_sync_set_passphrase", R"({"passphrase":"eight ch"})");
  EXPECT_TRUE(set.ok) << set.json;
  EXPECT_EQ(set.json, "null");
  EXPECT_EQ(call("site_sync_has_passphrase").json, "true");
  auto short_one = call("site_sync_set_passphrase", R"({"passphrase":"seven c"})");
  EXPECT_FALSE(short_one.ok);
  EXPECT_NE(short_one.json.find("the sync passphrase needs at least 8 characters"), std::string::npos);
  EXPECT_EQ(a_.keyring().get(kSiteSyncKey).value_or(std::nullopt), std::optional<std::string>("eight ch"));
  // Storing a passphrase does not switch the feature on; the settings still hold no site-sync
  // entry.
  EXPECT_FALSE(a_.store().load_settings()->siteSync);
}

TEST_F(SiteSyncCommands, SyncNowAnswersTheReportAndTellsThePage) {
  auto off = call("site_sync_now");
  EXPECT_FALSE(off.ok);
  EXPECT_NE(off.json.find("site sync is not set up"), std::string::npos);
  EXPECT_EQ(sites_changed(), 0u);

  set_up(a_);
  a_.passphrase();
  auto first = call("site_sync_now");
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(first.json, R"({"added_or_updated":0,"removed":0,"total":1,"warnings":[]})");
  // The command sends the event after a successful run even though its report counts no change,
  // unlike the background task.
  EXPECT_EQ(sites_changed(), 1u);
}

TEST_F(SiteSyncCommands, BackgroundTaskRunsAfterItsFirstWaitAndTellsOnlyOfChanges) {
  set_up(a_);
  a_.passphrase();
  const auto started = std::chrono::steady_clock::now();
  app_.spawn(desktop::site_sync_task(app_, {300ms, 400ms}));
  // lastSync in the stored settings is the sign that a pass has finished.
  auto synced = [&] { return a_.store().load_settings()->siteSync->lastSync.has_value(); };
  while (!synced() && std::chrono::steady_clock::now() - started < 20s)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(synced());
  // Only a lower bound is checked, so a slow machine cannot fail the test here.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  // Leaves time for a wrongly sent event to arrive before the count is read.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sites_changed(), 0u) << "a run that changed nothing here says nothing";

  // Another computer adds a site: the next pass brings it here and tells the page.
  Computer b;
  set_up(b);
  b.passphrase();
  b.save(new_site("from-b").profile(), 200);
  TaskRunner runner;
  ASSERT_TRUE(b.sync(runner));
  while (!a_.name_of("from-b") && std::chrono::steady_clock::now() - started < 20s)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(a_.name_of("from-b"));
  // The site can be in the store a moment before the event goes out, so the event gets its own
  // wait, under the same 20 second limit counted from the start.
  while (sites_changed() == 0 && std::chrono::steady_clock::now() - started < 20s)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sites_changed(), 1u);
}

// With waits this short, each 200ms sleep leaves room for several passes: first with the feature
// off, then with it on but no passphrase.
TEST_F(SiteSyncCommands, BackgroundTaskSkipsWhileOffOrWithoutPassphrase) {
  app_.spawn(desktop::site_sync_task(app_, {10ms, 50ms}));
  std::this_thread::sleep_for(200ms);
  set_up(a_);  // on, but no passphrase yet
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(a_.store().load_settings()->siteSync->lastSync);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "sites.dat"));
}

}  // namespace
}  // namespace zav::test
