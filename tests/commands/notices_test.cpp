// Transfer notices: sizes, when a batch ends and what it says (a table over the batch record), the
// task over a real store and event stream, and a notice reaching a real notification service on a
// bus of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/async/broadcast.hpp"
#include "desktop/notices/transfer_notices.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/xvfb_display.hpp"

namespace zav::test {
namespace {

using desktop::Notice;
using desktop::TransferBatch;
using namespace std::chrono_literals;

// Makes a job whose local name ends in .bin and remote name in .dat, so the text of a notice shows
// which path it was taken from. The default size of 1536 bytes reads as 1.5 KB.
TransferJob file_job(std::string id, JobState state, std::optional<std::uint64_t> total = 1536,
                     Direction direction = Direction::Upload) {
  TransferJob j;
  j.id = std::move(id);
  j.profile_id = "site";
  j.direction = direction;
  j.local_path = "/home/u/" + j.id + ".bin";
  j.remote_path = "/srv/" + j.id + ".dat";
  j.state = state;
  j.bytes_total = total;
  return j;
}

TEST(TransferNotices, SizesInTheirUnits) {
  // The values sit around the unit limits. 1073741823 is one byte short of 1024 MB, so it stays in
  // MB and rounds up to "1024.0 MB" instead of becoming "1.0 GB".
  const std::pair<std::uint64_t, const char*> cases[] = {{0, "0 bytes"},        {1, "1 bytes"},
                                                         {1023, "1023 bytes"},  {1536, "1.5 KB"},
                                                         {1048576, "1.0 MB"},   {1073741823, "1024.0 MB"},
                                                         {5368709120, "5.0 GB"}};
  for (auto [bytes, text] : cases)
    EXPECT_EQ(desktop::format_size(bytes), text) << bytes;
}

TEST(TransferNotices, WhatABatchSays) {
  struct Case {
    const char* what;
    std::vector<JobState> ends;
    std::chrono::seconds length;
    std::optional<Notice> notice;
    // The defaults let most rows leave out size and folder flag; only the last two rows set them.
    std::optional<std::uint64_t> total = 1536;
    bool folder = false;
  };
  // Success is announced after 12 seconds but not after 2, while a failure is announced even after
  // 1 second. Cancelled jobs say nothing, even after 30. Sizes add up over the batch: three files
  // of 1536 bytes are 4608 bytes, or 4.5 KB. A missing total counts as 0 bytes.
  const Case cases[] = {
      {"short and fine", {JobState::Completed}, 2s, std::nullopt},
      {"long, one file", {JobState::Completed}, 12s, Notice{"Transfers finished", "f0.bin (1.5 KB)"}},
      {"three files",
       {JobState::Completed, JobState::Completed, JobState::Completed},
       60s,
       Notice{"Transfers finished", "3 files, 4.5 KB"}},
      {"one failure",
       {JobState::Failed},
       3s,
       Notice{"Some transfers failed", "1 file failed. Open ZAV Courier to retry."}},
      {"two failures",
       {JobState::Failed, JobState::Failed},
       3s,
       Notice{"Some transfers failed", "2 files failed. Open ZAV Courier to retry."}},
      {"mixed",
       {JobState::Completed, JobState::Completed, JobState::Failed},
       1s,
       Notice{"Some transfers failed", "2 done, 1 failed. Open ZAV Courier to retry."}},
      {"all cancelled", {JobState::Cancelled, JobState::Cancelled}, 30s, std::nullopt},
      {"no total",
       {JobState::Completed},
       20s,
       Notice{"Transfers finished", "f0.bin (0 bytes)"},
       std::nullopt},
      {"a folder's own end", {JobState::Completed}, 20s, std::nullopt, 1536, true},
  };
  for (const auto& c : cases) {
    TransferBatch batch;
    // Times are passed in, so a batch of 60 seconds is tested without waiting.
    auto t0 = TransferBatch::Clock::now();
    EXPECT_FALSE(batch.count(JobsAdded{}, t0));
    bool ended = false;
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      auto job = file_job("f" + std::to_string(i), c.ends[i], c.total);
      job.is_dir = c.folder;
      // An update for a job that is still active must not count as an end, even between two ends.
      EXPECT_FALSE(batch.count(JobUpdated{file_job("x", JobState::Active)}, t0));
      // The result says whether this update ended a file. Every end in a row carries the same
      // time, so the batch lasts exactly c.length.
      ended = batch.count(JobUpdated{job}, t0 + c.length);
    }
    // A folder's own completion is not a file's end, so that row expects false and no notice.
    EXPECT_EQ(ended, !c.folder) << c.what;
    EXPECT_EQ(desktop::notice_for(batch.end(t0 + c.length)), c.notice) << c.what;
    // The record starts afresh: a lone short completion afterwards says nothing.
    batch.count(JobUpdated{file_job("g", JobState::Completed)}, t0 + c.length);
    // Failures left over from the row before would make this batch speak, so silence shows that
    // end() cleared the record.
    EXPECT_EQ(desktop::notice_for(batch.end(t0 + c.length)), std::nullopt) << c.what;
  }
  // A download is named after its remote path.
  TransferBatch batch;
  batch.count(JobUpdated{file_job("d", JobState::Failed, 1, Direction::Download)},
              TransferBatch::Clock::now());
  // The upload rows above gave "f0.bin" from the local path; a download gives the .dat name.
  EXPECT_EQ(batch.end(TransferBatch::Clock::now()).last_name, "d.dat");
}

class RecordingNotifier final : public platform::Notifier {
 public:
  Status show(std::string_view title, std::string_view body) override {
    // The task calls show() on the runtime's executor while the test reads from its own thread, so
    // both sides take the lock.
    std::lock_guard lock(mutex_);
    // The views are copied into strings, since their text need not outlive the call.
    shown_.push_back({std::string(title), std::string(body)});
    return {};
  }
  std::vector<Notice> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  std::mutex mutex_;
  std::vector<Notice> shown_;
};

// g++ 12 reports the optional inside a broadcast value as maybe-uninitialized once send() is inlined
// here (a false positive; the engine meets the same one).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
class NoticeTask : public CommandFixture {
 protected:
  // Feeds the events to a fresh task and waits for it to finish. Each run gets its own notifier,
  // so notices from an earlier run cannot be mistaken for new ones.
  void run(const std::vector<EngineEvent>& events) {
    auto notifier = std::make_shared<RecordingNotifier>();
    notifier_ = notifier;
    // Declared outside the block because it must outlive the sender, whose end is what lets the
    // task finish.
    std::future<void> done;
    {
      auto tx = broadcast<EngineEvent>(64);
      // subscribe() runs before the first send, so the task's receiver is there for every event.
      done = boost::asio::co_spawn(runtime_.executor(),
                                   desktop::notify_transfers_finished(app_, tx.subscribe(), notifier),
                                   boost::asio::use_future);
      for (const auto& e : events)
        tx.send(e);
    }  // the sender's end closes the stream, which ends the task
    // A hanging task fails here after ten seconds. ASSERT returns from run() only, so the calling
    // test goes on.
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  }
  std::shared_ptr<RecordingNotifier> notifier_;
};
#pragma GCC diagnostic pop

TEST_F(NoticeTask, OpenWorkKeepsTheBatchGoingAndPausedWorkDoesNot) {
  auto queued = file_job("q", JobState::Queued);
  // The queued job lives in the store and is not among the events, so the task has to look there
  // to learn that work is open.
  ASSERT_TRUE(state_->store->insert_job(queued));
  run({JobUpdated{file_job("a", JobState::Failed)}});
  EXPECT_TRUE(notifier_->shown().empty());  // "q" still waits

  queued.state = JobState::Paused;
  // Written straight to the table, so no event tells the task about the pause. The same failure as
  // before is now announced.
  ASSERT_TRUE(state_->store->with_connection([](db::Connection& c) {
    auto s = c.prepare("UPDATE transfer_jobs SET state = 'paused'");
    return s && s->run();
  }));
  run({JobUpdated{file_job("a", JobState::Failed)}});
  EXPECT_EQ(notifier_->shown(),
            (std::vector<Notice>{{"Some transfers failed", "1 file failed. Open ZAV Courier to retry."}}));

  // The job is still paused, so the silence that follows comes from the setting alone.
  ASSERT_TRUE(state_->store->update_settings([](Settings& s) -> Status {
    s.notify = false;
    return {};
  }));
  run({JobUpdated{file_job("a", JobState::Failed)}});
  EXPECT_TRUE(notifier_->shown().empty());
}

// Polls `f` for up to ten seconds.
template <class F>
bool eventually(F f) {
  // 200 tries with 50 ms between them make ten seconds; success returns at once.
  for (int i = 0; i < 200; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string file_text(const std::filesystem::path& p) {
  // A file that does not exist yet reads as empty text, so this can be polled before the log is
  // created.
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SystemNotifier, ANoticeReachesTheNotificationServiceOnTheSessionBus) {
  TempDir dir;
  const std::string address = "unix:path=" + (dir.path() / "bus").string();
  // Locals are destroyed in reverse order, so the bus and its folder outlast the display, the
  // daemon and the monitor declared after them.
  ChildProcess bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address},
                   (dir.path() / "bus.log").string());
  // The socket file appears once the bus listens; clients started earlier could fail to connect.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir.path() / "bus"); }));
  XvfbDisplay display;
  const std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", address},
                                               {"DISPLAY", display.name()}};
  ChildProcess daemon({"/usr/lib/notification-daemon/notification-daemon"},
                      (dir.path() / "daemon.log").string(), env);
  // A running process is not enough: the daemon must own the notification name before a notice can
  // reach it.
  ASSERT_TRUE(eventually([&] {
    std::string out;
    run_program({"/usr/bin/dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                 "/", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"},
                &out);
    return out.find("boolean true") != std::string::npos;
  }));
  const auto monitor_log = dir.path() / "monitor.log";
  ChildProcess monitor({"/usr/bin/dbus-monitor", "--address", address,
                        "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"},
                       monitor_log.string());
  // The monitor only sees calls made after it has joined the bus, and this line in its log shows
  // that it has.
  ASSERT_TRUE(eventually([&] { return file_text(monitor_log).find("NameAcquired") != std::string::npos; }));

  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  auto shown = platform::system_notifier()->show("Transfers finished", "3 files, 4.5 KB");
  ASSERT_TRUE(shown) << shown.error().message();
  // The monitor writes its log in its own process, so the text may arrive after show() has
  // returned.
  EXPECT_TRUE(eventually([&] {
    auto text = file_text(monitor_log);
    return text.find("string \"Transfers finished\"") != std::string::npos &&
           text.find("string \"3 files, 4.5 KB\"") != std::string::npos;
  })) << file_text(monitor_log);
}

}  // namespace
}  // namespace zav::test
