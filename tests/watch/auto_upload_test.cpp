// Watched folders: which files a rule uploads and where (a table), and the rules running through
// restart_watchers over a real folder and the engine's queue (not started, so queued jobs stay
// queued): one upload per quiet period, subfolders, excludes, deletes, the watch-limit message, the
// earlier upload still unfinished, and a lost-events rescan.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/async/channel.hpp"
#include "core/store/store.hpp"
#include "desktop/background.hpp"
#include "desktop/shared_states.hpp"
#include "desktop/watch/auto_upload.hpp"
#include "desktop/watch/watch_rules.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop::auto_upload_remote_path;

// Checks the mapping from a local path to its remote path, then the rules at work. AutoUploadTest
// saves rules to the store, calls restart_watchers, changes files in a temporary folder and polls
// the store's job list until the expected uploads are there and a further wait brings no more. The
// last test leaves the watcher out and feeds events through watch_event_filter to auto_upload_task
// itself. Timing decides the results: a path is queued once it has been quiet for a while, so the
// gaps between writes must stay below that quiet time and the waits after them above it.
TEST(AutoUploadPath, RemotePathsAndExcludes) {
  WatchRule rule;
  // The spaces around *.map are trimmed and it matches .MAP as well, dist covers what lies in a
  // folder of that name, and [x, not a valid pattern, is taken as plain text: /w/[x is left out
  // while /w/x goes up.
  rule.exclude = {" *.map ", "dist", "[x"};
  auto excludes = desktop::rule_excludes(rule);
  // Three come from the rule, so thirteen are built in.
  EXPECT_EQ(excludes.size(), 16u);
  struct Case {
    std::string root, path, remote;
    std::optional<std::string> want;
  } cases[] = {
      {"/w", "/w/a.txt", "/up", "/up/a.txt"},
      {"/w", "/w/sub/a.txt", "/up/", "/up/sub/a.txt"},
      {"/w/", "/w/sub/a.txt", "/", "/sub/a.txt"},
      {"/", "/etc/x", "/", "/etc/x"},
      {"/w", "/other/a.txt", "/up", std::nullopt},
      {"/w", "/w", "/up", std::nullopt},
      {"/w", "/w/a/.git/config", "/up", std::nullopt},
      {"/w", "/w/node_modules/x/y.js", "/up", std::nullopt},
      {"/w", "/w/deep/Thumbs.db", "/up", std::nullopt},
      {"/w", "/w/4913", "/up", std::nullopt},
      {"/w", "/w/.main.c.SWP", "/up", std::nullopt},
      {"/w", "/w/notes~", "/up", std::nullopt},
      {"/w", "/w/.#lock", "/up", std::nullopt},
      {"/w", "/w/a.zavpart", "/up", std::nullopt},
      {"/w", "/w/app.js.MAP", "/up", std::nullopt},
      {"/w", "/w/dist/app.js", "/up", std::nullopt},
      {"/w", "/w/[x", "/up", std::nullopt},
      {"/w", "/w/x", "/up", "/up/x"},
      {"/w", "/w/bad\xff", "/up", std::nullopt},
  };
  // No value means no upload: the path is outside the root, is the root itself, is excluded, or is
  // not valid UTF-8, as with the \xff byte.
  for (const Case& c : cases)
    EXPECT_EQ(auto_upload_remote_path(c.root, c.path, c.remote, excludes), c.want) << c.path;
}

class AutoUploadTest : public CommandFixture {
 protected:
  AutoUploadTest() : CommandFixture(true) {
    app_.manage(watchers_);
    use_engine();
    // The folder must exist before a rule starts, because a rule whose folder is missing is
    // skipped.
    fs::create_directories(folder());
  }
  // This body runs before the inherited state_ is destroyed, so clearing here is early enough. The
  // mutex guards active.
  ~AutoUploadTest() override {
    // Watchers end their tasks before the store and engine go.
    std::lock_guard lock(watchers_->mutex);
    watchers_->active.clear();
  }

  std::string folder() const { return (dir_.path() / "watched").string(); }
  std::string at(const std::string& rel) const { return folder() + "/" + rel; }

  // Has no excludes of its own, so just the built-in ones apply, and relies on a new WatchRule
  // being enabled.
  WatchRule rule(std::string remote = "/up") const {
    WatchRule r;
    r.id = "r1";
    r.localPath = folder();
    r.profileId = "site";
    r.remotePath = std::move(remote);
    return r;
  }
  // Replaces the saved rules as a whole, so a second call drops the earlier ones and an empty list
  // stops the watching.
  void watch(std::vector<WatchRule> rules) {
    Settings s;
    s.watches = std::move(rules);
    ASSERT_TRUE(state_->store->save_settings(s));
    desktop::restart_watchers(app_);
  }
  std::vector<TransferJob> jobs() {
    auto all = state_->store->list_jobs();
    EXPECT_TRUE(all);
    return all.value_or(std::vector<TransferJob>{});
  }
  // Waits until `n` jobs exist, then a little longer to see that no more come.
  std::vector<TransferJob> settle(std::size_t n, std::chrono::milliseconds extra = 1500ms) {
    // Gives up after 20 s and returns what there is, so callers assert the count themselves. With
    // n = 0 the loop ends at once and just the extra wait remains.
    for (auto until = std::chrono::steady_clock::now() + 20s;
         jobs().size() < n && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(20ms);
    // Has to outlast the quiet time, or a surplus upload would be queued after the list was read.
    std::this_thread::sleep_for(extra);
    return jobs();
  }

  std::shared_ptr<desktop::Watchers> watchers_ = std::make_shared<desktop::Watchers>();
};

TEST_F(AutoUploadTest, SavesWithinTheQuietTimeQueueOneUploadAfterTheLast) {
  watch({rule()});
  const auto first = std::chrono::steady_clock::now();
  auto last = first;
  for (int i = 0; i < 3; ++i) {
    write_text(at("page.html"), "version " + std::to_string(i));
    // After a longer gap the file may rightly have been queued between two saves, so the count
    // below would prove nothing.
    if (std::chrono::steady_clock::now() - last > 500ms)
      GTEST_SKIP() << "saves not within the quiet time (a loaded machine)";
    last = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(150ms);
  }
  auto queued = settle(1);
  ASSERT_EQ(queued.size(), 1u);
  const TransferJob& j = queued[0];
  EXPECT_GE(std::chrono::steady_clock::now() - first, 700ms);
  EXPECT_EQ(j.direction, Direction::Upload);
  EXPECT_EQ(j.local_path, at("page.html"));
  EXPECT_EQ(j.remote_path, "/up/page.html");
  EXPECT_EQ(j.priority, 1);
  EXPECT_EQ(j.conflict_policy, ConflictPolicy::Overwrite);
  // "version 2" is nine bytes long.
  EXPECT_EQ(j.bytes_total, 9u);
}

TEST_F(AutoUploadTest, SubfoldersExcludesDeletesAndEmptyFolders) {
  // Written before the watch starts, so the file is not uploaded for merely being there, and its
  // removal below queues nothing either.
  write_text(at("old.txt"), "x");
  fs::create_directories(at("sub"));
  watch({rule("/")});
  write_text(at("sub/new.txt"), "x");
  write_text(at(".git/objects/ab"), "x");
  write_text(at("sub/node_modules/m.js"), "x");
  write_text(at("swap.SWP"), "x");
  // Folders alone make no job, even new ones.
  fs::create_directories(at("empty/folder"));
  fs::remove(at("old.txt"));
  auto queued = settle(1);
  // One job out of six changes. With the remote folder "/" the path is joined without a second
  // slash.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].remote_path, "/sub/new.txt");
}

TEST_F(AutoUploadTest, RenamesUploadTheNewNameOnly) {
  write_text(at("before.txt"), "x");
  watch({rule()});
  // A rename inside the tree arrives as one event with both names. The old name no longer exists
  // on disk, so just the new one can be uploaded.
  fs::rename(at("before.txt"), at("after.txt"));
  auto queued = settle(1);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].remote_path, "/up/after.txt");
}

TEST_F(AutoUploadTest, TwoRulesForOneFolderEachQueueAndDisabledOrMissingOnesDoNot) {
  // Must exist before watch, since the messages looked for below are logged while the rules start.
  LogCapture logs;
  WatchRule second = rule("/second");
  second.id = "r2";
  WatchRule off = rule("/off");
  off.enabled = false;
  WatchRule missing = rule("/missing");
  missing.localPath = folder() + "/nowhere";
  // The disabled and the missing rule stand beside two good ones to show that they do not keep
  // those from running.
  watch({rule(), second, off, missing});
  write_text(at("f"), "x");
  auto queued = settle(2);
  ASSERT_EQ(queued.size(), 2u);
  std::vector<std::string> remotes{queued[0].remote_path, queued[1].remote_path};
  // The two rules queue independently, so the order of their jobs is not fixed.
  std::ranges::sort(remotes);
  EXPECT_EQ(remotes, (std::vector<std::string>{"/second/f", "/up/f"}));
  auto warnings = logs.messages(log::Level::Warn);
  EXPECT_NE(std::ranges::find(warnings, "auto-upload: " + missing.localPath + " is not a folder; skipped"),
            warnings.end());
  auto infos = logs.messages(log::Level::Info);
  EXPECT_NE(std::ranges::find(infos, "auto-upload: watching " + folder() + " \u2192 /up"), infos.end());
}

TEST_F(AutoUploadTest, ARestartDropsWhatWasGatheredAndStopsWatching) {
  watch({rule()});
  write_text(at("unsent"), "x");
  // Long enough for the change to be noticed, too short for the quiet time to pass, so the path is
  // gathered but not yet queued when the rules go.
  std::this_thread::sleep_for(200ms);
  watch({});
  write_text(at("after"), "x");
  // Covers both files: the one gathered before the restart and the one written after it.
  EXPECT_TRUE(settle(0, 1500ms).empty());
  std::lock_guard lock(watchers_->mutex);
  EXPECT_TRUE(watchers_->active.empty());
}

TEST_F(AutoUploadTest, AFileStillBeingWrittenWaitsUntilItIsQuiet) {
  watch({rule()});
  {
    std::ofstream out(at("growing.bin"));
    auto last = std::chrono::steady_clock::now();
    // Eight writes 250 ms apart take about two seconds, so a wait counted from the first write
    // instead of the latest would queue the file too early.
    for (int i = 0; i < 8; ++i) {
      out << std::string(1000, 'x') << std::flush;
      if (std::chrono::steady_clock::now() - last > 500ms)
        GTEST_SKIP() << "writes not within the quiet time (a loaded machine)";
      last = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(250ms);
      EXPECT_TRUE(jobs().empty()) << "queued while still written, after write " << i;
    }
  }
  auto queued = settle(1);
  ASSERT_EQ(queued.size(), 1u);
  // 8 * 1000 bytes: the size is that of the finished file, not of an earlier stage.
  EXPECT_EQ(queued[0].bytes_total, 8000u);
}

TEST_F(AutoUploadTest, NoSecondUploadWhileTheFirstIsUnfinishedThenOneIfTheFileChanged) {
  watch({rule()});
  write_text(at("doc.txt"), "one");
  // The short extra wait is enough here, since just the first job's id is needed.
  auto first = settle(1, 200ms);
  ASSERT_EQ(first.size(), 1u);
  write_text(at("doc.txt"), "two!");
  write_text(at("other.txt"), "x");
  // The first upload has not run (the engine is not started): no second job for doc.txt.
  auto during = settle(2);
  // The first doc.txt job and the one for other.txt. The second save of doc.txt is held back, not
  // queued beside the unfinished job.
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(std::ranges::count(during, std::string("/up/doc.txt"), &TransferJob::remote_path), 1);
  // Once it has ended, the changed file goes again, once.
  ASSERT_TRUE(state_->engine->cancel(first[0].id));
  // Nothing is written after the cancel, so the third job comes from the change remembered while
  // the first was unfinished. Cancelled jobs stay in the list, which is why the count grows to
  // three.
  auto after = settle(3);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(std::ranges::count(after, std::string("/up/doc.txt"), &TransferJob::remote_path), 2);
  // other.txt's upload ends unchanged: nothing more.
  for (const TransferJob& j : after) {
    if (j.remote_path == "/up/other.txt") {
      ASSERT_TRUE(state_->engine->cancel(j.id));
    }
  }
  // Three jobs are already there, so this is just the extra wait, in which no fourth may appear.
  EXPECT_EQ(settle(3).size(), 3u);
}

TEST_F(AutoUploadTest, ALostEventsReportRescansFilesChangedSinceItsTime) {
  write_text(at("old.txt"), "x");
  write_text(at("sub/recent.txt"), "x");
  write_text(at(".git/recent"), "x");
  // old.txt was last changed long ago.
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  // Sets the access and change times to 1000 s after the epoch, far before the time the rescan
  // starts from.
  ASSERT_EQ(::utimensat(AT_FDCWD, at("old.txt").c_str(), times, 0), 0);
  // recent.txt is now about 800 ms older than the time reported below and is still expected, so
  // the rescan has to reach back somewhat before that time.
  std::this_thread::sleep_for(800ms);
  auto [to, from] = unbounded_channel<desktop::ChangedPath>();
  // The task owns the receiving end; the test keeps the sending end and plays the watcher.
  app_.spawn(desktop::auto_upload_task(state_, rule(), desktop::rule_excludes(rule()), std::move(from)));
  platform::WatchEvent lost;
  lost.kind = platform::WatchEvent::Kind::Error;
  lost.error = CoreError::invalid("lost");
  // The overflow mark with its time is what calls for a rescan of the folder.
  lost.overflow = true;
  lost.since = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  desktop::watch_event_filter(lost, to);
  platform::WatchEvent removed;
  removed.kind = platform::WatchEvent::Kind::Removed;
  // old.txt is still on disk, so it is the kind of the event, not a missing file, that keeps it
  // from being uploaded.
  removed.paths = {at("old.txt")};
  desktop::watch_event_filter(removed, to);
  auto queued = settle(1);
  // Closed after the jobs are read, so the task sees the end of its channel and no earlier.
  to.close();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].remote_path, "/up/sub/recent.txt");
}

}  // namespace
}  // namespace zav::test
