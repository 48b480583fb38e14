// The recursive folder watcher against a real temporary folder: creates, writes, renames inside,
// into and out of the tree, deletes, new subfolders, a burst that overflows the kernel's queue, and
// the system's watch limit.
#include <sys/inotify.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/folder_watcher.hpp"
#include "tests/support/test_env.hpp"

namespace zav::platform {
namespace {

namespace fs = std::filesystem;
using Kind = WatchEvent::Kind;
using namespace std::chrono_literals;

class Recorder {
 public:
  void add(WatchEvent e) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
    }
    changed_.notify_all();
  }
  // Waits until some event of that kind names the path.
  bool wait_for(Kind kind, const std::string& path, std::chrono::milliseconds limit = 5s) {
    return wait(
        [&](const WatchEvent& e) {
          return e.kind == kind && std::ranges::find(e.paths, path) != e.paths.end();
        },
        limit);
  }
  bool wait(const std::function<bool(const WatchEvent&)>& pred, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return std::ranges::any_of(events_, pred); });
  }
  bool seen(Kind kind, const std::string& path) {
    std::lock_guard lock(mutex_);
    return std::ranges::any_of(events_, [&](const WatchEvent& e) {
      return e.kind == kind && std::ranges::find(e.paths, path) != e.paths.end();
    });
  }
  std::vector<WatchEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WatchEvent> events_;
};

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p) << text;
}

class FolderWatcherTest : public ::testing::Test {
 protected:
  void start(FolderWatcherOptions options = {}) {
    auto w = FolderWatcher::create([this](WatchEvent e) { recorder_.add(std::move(e)); }, std::move(options));
    ASSERT_TRUE(w) << w.error().message();
    watcher_ = std::move(*w);
    auto watched = watcher_->watch_recursive(root());
    ASSERT_TRUE(watched) << watched.error().message();
  }
  std::string root() const { return (dir_.path() / "root").string(); }
  std::string at(const std::string& rel) const { return root() + "/" + rel; }

  void SetUp() override {
    fs::create_directories(dir_.path() / "root" / "sub");
    fs::create_directories(dir_.path() / "outside");
  }

  test::TempDir dir_;
  Recorder recorder_;
  std::unique_ptr<FolderWatcher> watcher_;
};

TEST_F(FolderWatcherTest, CreateWriteRenameAndDelete) {
  start();
  write(at("a.txt"), "one");
  EXPECT_TRUE(recorder_.wait_for(Kind::Created, at("a.txt")));
  EXPECT_TRUE(recorder_.wait_for(Kind::Modified, at("a.txt")));

  fs::rename(at("a.txt"), at("sub/b.txt"));
  EXPECT_TRUE(recorder_.wait([&](const WatchEvent& e) {
    return e.kind == Kind::Modified && e.paths == std::vector<std::string>{at("a.txt"), at("sub/b.txt")};
  }));

  fs::rename(at("sub/b.txt"), dir_.path() / "outside" / "b.txt");
  EXPECT_TRUE(recorder_.wait_for(Kind::Removed, at("sub/b.txt")));

  write(dir_.path() / "outside" / "c.txt", "in");
  fs::rename(dir_.path() / "outside" / "c.txt", at("c.txt"));
  EXPECT_TRUE(recorder_.wait_for(Kind::Created, at("c.txt")));

  fs::remove(at("c.txt"));
  EXPECT_TRUE(recorder_.wait_for(Kind::Removed, at("c.txt")));
}

TEST_F(FolderWatcherTest, NewSubfoldersAreWatchedAndWhatCameBeforeTheirWatchIsReported) {
  start();
  fs::create_directories(at("new/deeper/deepest"));
  write(at("new/deeper/deepest/early.txt"), "x");
  EXPECT_TRUE(recorder_.wait_for(Kind::Created, at("new/deeper/deepest/early.txt")));
  // Later changes inside arrive through the new watches.
  write(at("new/deeper/deepest/late.txt"), "y");
  EXPECT_TRUE(recorder_.wait_for(Kind::Modified, at("new/deeper/deepest/late.txt")));
}

TEST_F(FolderWatcherTest, RenamedAndMovedInFoldersKeepBeingWatched) {
  start();
  fs::create_directories(at("old/inner"));
  ASSERT_TRUE(recorder_.wait_for(Kind::Created, at("old")));
  fs::rename(at("old"), at("renamed"));
  ASSERT_TRUE(recorder_.wait_for(Kind::Modified, at("renamed")));
  write(at("renamed/inner/f.txt"), "x");
  EXPECT_TRUE(recorder_.wait_for(Kind::Modified, at("renamed/inner/f.txt")));

  fs::create_directories(dir_.path() / "outside" / "tree" / "leaf");
  write(dir_.path() / "outside" / "tree" / "leaf" / "before.txt", "x");
  fs::rename(dir_.path() / "outside" / "tree", at("tree"));
  ASSERT_TRUE(recorder_.wait_for(Kind::Created, at("tree")));
  write(at("tree/leaf/after.txt"), "y");
  EXPECT_TRUE(recorder_.wait_for(Kind::Modified, at("tree/leaf/after.txt")));
  // A folder moved in reports itself, not what it held.
  EXPECT_FALSE(recorder_.seen(Kind::Created, at("tree/leaf/before.txt")));

  // Moved out: nothing more is reported from it.
  fs::rename(at("tree"), dir_.path() / "outside" / "gone");
  ASSERT_TRUE(recorder_.wait_for(Kind::Removed, at("tree")));
  write(dir_.path() / "outside" / "gone" / "leaf" / "later.txt", "z");
  write(at("marker"), "m");
  ASSERT_TRUE(recorder_.wait_for(Kind::Modified, at("marker")));
  for (const WatchEvent& e : recorder_.events())
    for (const std::string& p : e.paths)
      EXPECT_EQ(p.find("later.txt"), std::string::npos) << p;
}

// The race a loaded machine shows: a folder made inside a new folder is looked for (to be watched)
// only after its parent was renamed, so under the name its event gave it is gone. The watch hook
// makes that happen every time: the parent is renamed right before the subfolder's watch is added.
TEST_F(FolderWatcherTest, AFolderMadeJustBeforeItsParentWasRenamedIsWatched) {
  std::atomic<bool> renamed = false;
  FolderWatcherOptions options;
  options.add_watch = [&](int fd, const char* path, std::uint32_t mask) {
    if (path == at("old/inner") && !renamed.exchange(true)) {
      write(at("old/inner/early.txt"), "x");
      fs::rename(at("old"), at("renamed"));
    }
    return inotify_add_watch(fd, path, mask);
  };
  start(std::move(options));
  fs::create_directories(at("old/inner"));
  ASSERT_TRUE(recorder_.wait([&](const WatchEvent& e) {
    return e.kind == Kind::Modified && e.paths == std::vector<std::string>{at("old"), at("renamed")};
  }));
  // What was made in it before its watch is reported, under its new name; later changes arrive.
  EXPECT_TRUE(recorder_.wait_for(Kind::Created, at("renamed/inner/early.txt")));
  write(at("renamed/inner/late.txt"), "y");
  EXPECT_TRUE(recorder_.wait_for(Kind::Modified, at("renamed/inner/late.txt")));
}

TEST_F(FolderWatcherTest, ABurstThatOverflowsTheQueueIsReportedWithTheTimeToRescanFrom) {
  std::mutex gate;
  std::unique_lock held(gate);
  std::atomic<bool> first = true;
  auto w = FolderWatcher::create([&](WatchEvent e) {
    // The first event holds the watcher's thread, so the kernel's queue fills behind it.
    if (first.exchange(false)) std::lock_guard wait(gate);
    recorder_.add(std::move(e));
  });
  ASSERT_TRUE(w);
  watcher_ = std::move(*w);
  ASSERT_TRUE(watcher_->watch_recursive(root()));
  const auto before = std::chrono::system_clock::now();
  write(at("first"), "x");
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < 20000; ++i)
    write(at("f" + std::to_string(i)), "");
  fs::create_directories(at("made-during-overflow"));
  held.unlock();
  ASSERT_TRUE(recorder_.wait([](const WatchEvent& e) { return e.kind == Kind::Error && e.overflow; }, 20s));
  for (const WatchEvent& e : recorder_.events()) {
    if (e.kind != Kind::Error) continue;
    ASSERT_TRUE(e.error);
    EXPECT_LE(e.since,
              std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count() +
                  1'000'000'000);
  }
  // Folders made while events were lost are watched after it.
  write(at("made-during-overflow/x"), "x");
  EXPECT_TRUE(recorder_.wait_for(Kind::Modified, at("made-during-overflow/x"), 10s));
}

TEST_F(FolderWatcherTest, TheSystemsWatchLimitIsNamed) {
  int allowed = 2;
  FolderWatcherOptions options;
  options.add_watch = [&allowed](int fd, const char* path, std::uint32_t mask) {
    if (allowed-- <= 0) {
      errno = ENOSPC;
      return -1;
    }
    return inotify_add_watch(fd, path, mask);
  };
  fs::create_directories(at("sub/two"));
  auto w = FolderWatcher::create([this](WatchEvent e) { recorder_.add(std::move(e)); }, std::move(options));
  ASSERT_TRUE(w);
  auto watched = (*w)->watch_recursive(root());
  ASSERT_FALSE(watched);
  EXPECT_EQ(watched.error().message(), "I/O error: cannot watch " + at("sub/two") +
                                           ": the system's limit of watched folders is reached");
}

TEST_F(FolderWatcherTest, AMissingRootIsRefused) {
  auto w = FolderWatcher::create([](WatchEvent) {});
  ASSERT_TRUE(w);
  EXPECT_FALSE((*w)->watch_recursive(at("missing")));
}

}  // namespace
}  // namespace zav::platform
