// Folder expansion: the walk, folders made on the destination, child jobs and their batches,
// entries left out (and counted), cancellation, and a walk done again after a failure.
#include "tests/engine/engine_fixture.hpp"

#include "tests/support/log_capture.hpp"

#include <fmt/format.h>

namespace zav::test {
namespace {

using S = JobState;

class Folder : public EngineTest {
 protected:
  void SetUp() override { site_ = add_site("X"); }

  TransferJob folder_job(const std::string& id, Direction d, std::string local, std::string remote) {
    auto j = file_job(id, "X", d, 3);
    j.is_dir = true;
    j.verify = true;
    j.conflict_policy = ConflictPolicy::Skip;
    j.local_path = std::move(local);
    j.remote_path = std::move(remote);
    return j;
  }
  // Runs the folder job's expansion directly (its runner would do the same with these sides).
  Result<StepOutcome> expand(const TransferJob& j, CancellationToken token = {}) {
    return run(engine_->expand_folder(j, site_, nullptr, token));
  }
  std::vector<JobsAdded> added(BroadcastReceiver<EngineEvent>& rx) {
    std::vector<JobsAdded> out;
    while (true) {
      auto e = rx.try_recv();
      if (!e.is_value()) return out;
      if (auto* a = std::get_if<JobsAdded>(&e.value())) out.push_back(std::move(*a));
    }
  }

  std::shared_ptr<MemoryFs> site_;
};

TEST_F(Folder, AnEmptyFolderQueuesNothing) {
  make_engine();
  auto rx = engine_->subscribe();
  local_->add_dir("/photos");
  auto j = insert(folder_job("f", Direction::Upload, "/photos", "/backup/photos"));
  auto r = expand(j);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<StepExpanded>(*r), (StepExpanded{0, 0}));
  EXPECT_EQ(site_->kind("/backup/photos"), EntryKind::Dir);
  EXPECT_TRUE(added(rx).empty());
}

TEST_F(Folder, AnUploadMakesEveryFolderAndOneChildPerFile) {
  make_engine();
  local_->add_file("/photos/a.jpg", "aa");
  local_->add_file("/photos/2024/b.jpg", "bbb");
  local_->add_file("/photos/2024/june/c.jpg", "c");
  local_->add_file("/photos/.hidden", "h");
  auto j = insert(folder_job("f", Direction::Upload, "/photos", "/backup/photos"));
  auto r = expand(j);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<StepExpanded>(*r).count, 4u);
  for (auto d : {"/backup/photos", "/backup/photos/2024", "/backup/photos/2024/june"})
    EXPECT_EQ(site_->kind(d), EntryKind::Dir) << d;
  auto children = *store_->child_jobs("f");
  ASSERT_EQ(children.size(), 4u);
  std::map<std::string, TransferJob> by_local;
  for (auto& c : children)
    by_local[c.local_path] = c;
  const TransferJob& c = by_local.at("/photos/2024/june/c.jpg");
  EXPECT_EQ(c.remote_path, "/backup/photos/2024/june/c.jpg");
  EXPECT_EQ(c.direction, Direction::Upload);
  EXPECT_EQ(c.profile_id, "X");
  EXPECT_FALSE(c.is_dir);
  EXPECT_EQ(c.bytes_total, 1u);
  EXPECT_EQ(c.priority, 3);  // the folder job's
  EXPECT_TRUE(c.verify);
  EXPECT_EQ(c.conflict_policy, ConflictPolicy::Skip);
  EXPECT_EQ(c.state, S::Queued);
  EXPECT_TRUE(by_local.contains("/photos/.hidden"));
}

TEST_F(Folder, ChildrenAreAnnouncedInBatches) {
  make_engine();
  for (int i = 0; i < 450; ++i)
    site_->add_file(fmt::format("/flat/f{}", i), "x");
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 150; ++i)
      site_->add_file(fmt::format("/tree/d{}/f{}", d, i), "x");
  {
    auto rx = engine_->subscribe();
    auto r = expand(insert(folder_job("flat", Direction::Download, "/dl/flat", "/flat")));
    ASSERT_TRUE(r.has_value());
    auto events = added(rx);
    ASSERT_EQ(events.size(), 1u);  // the size is looked at only after the whole folder
    EXPECT_EQ(events[0].jobs.size(), 450u);
  }
  {
    auto rx = engine_->subscribe();
    auto r = expand(insert(folder_job("tree", Direction::Download, "/dl/tree", "/tree")));
    ASSERT_EQ(std::get<StepExpanded>(*r).count, 450u);
    auto events = added(rx);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].jobs.size(), 300u);  // after the second subfolder
    EXPECT_EQ(events[1].jobs.size(), 150u);  // the rest at the end
  }
  EXPECT_EQ(local_->kind("/dl/tree/d1"), EntryKind::Dir);
}

TEST_F(Folder, AHugeFolderIsAnnouncedInPartsOfAtMost500) {
  make_engine();
  for (int i = 0; i < 1200; ++i)
    site_->add_file(fmt::format("/big/f{}", i), "x");
  auto rx = engine_->subscribe();
  ASSERT_TRUE(expand(insert(folder_job("big", Direction::Download, "/dl/big", "/big"))).has_value());
  std::vector<std::size_t> sizes;
  for (auto& e : added(rx))
    sizes.push_back(e.jobs.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 200}));
}

TEST_F(Folder, RefusedNamesAndLinksAreLeftOutAndCounted) {
  make_engine();
  LogCapture log;
  site_->add_file("/src/ok.txt", "1");
  site_->add_symlink("/src/link", "/etc/passwd");
  site_->add_dir("/src/sub");
  site_->add_symlink("/src/sub/dirlink", "/src");
  // A server may list names no folder can hold; they must not become paths.
  site_->on_list([](std::vector<Entry>& entries) {
    // Names no row can hold, and a name a lossy conversion left (two such collapse into one).
    for (auto name : {"..", "a/b", "a\xff", "a\xfe", "b\xEF\xBF\xBD"}) {
      Entry e;
      e.name = name;
      e.path = std::string("/src/") + name;
      e.size = 1;
      entries.push_back(e);
    }
  });
  auto j = insert(folder_job("f", Direction::Download, "/dl", "/src"));
  auto r = expand(j);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<StepExpanded>(*r), (StepExpanded{1, 12}));  // per folder: five names, one link
  auto children = store_->child_jobs("f");
  ASSERT_TRUE(children.has_value()) << children.error().message();
  EXPECT_EQ(children->size(), 1u);
  const auto infos = log.messages(log::Level::Info);
  EXPECT_NE(
      std::find(infos.begin(), infos.end(), "folder transfer: not following link/special file /src/link"),
      infos.end());
  EXPECT_FALSE(local_->kind("/dl/link").has_value());
}

// A hostile server's endless tree: the walk stops at its depth and at its total, with a clear error.
TEST_F(Folder, TheWalkIsBoundedInDepthAndInEntries) {
  options_.walk_depth_limit = 3;
  options_.walk_entry_limit = 6;
  make_engine();
  site_->add_file("/deep/1/2/3/4/f.txt", "x");
  auto deep = expand(insert(folder_job("deep", Direction::Download, "/dl", "/deep")));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), CoreError::path("/deep/1/2/3/4 is nested more than 3 folders deep"));

  for (int i = 0; i < 7; ++i)
    site_->add_file(fmt::format("/wide/f{}", i), "x");
  auto wide = expand(insert(folder_job("wide", Direction::Download, "/dl2", "/wide")));
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error(), CoreError::path("/wide holds more than 6 entries"));
  EXPECT_FALSE(wide.error().retryable());
}

TEST_F(Folder, AFolderJobEndsWithItsCountAndWritesNoHistory) {
  site_->add_file("/src/a", "1");
  site_->add_symlink("/src/l", "/x");
  LogCapture log;
  start_engine();
  insert(folder_job("f", Direction::Download, "/dl", "/src"));
  engine_->wake();
  ASSERT_TRUE(state_becomes("f", S::Completed));
  const TransferJob f = job("f");
  EXPECT_EQ(f.error, "1 file(s) queued, 1 skipped");
  EXPECT_EQ(f.error_code, "EXPANDED");
  ASSERT_TRUE(eventually([&] { return store_->list_history("", 10, 0)->size() == 1; }));  // the child's
  EXPECT_EQ((*store_->list_history("", 10, 0))[0].source, "/src/a");
  EXPECT_EQ(local_->content("/dl/a"), std::nullopt);  // the scripted body moves no data
  EXPECT_TRUE(logged(log, log::Level::Info, "transfer: finished src"));
}

TEST_F(Folder, CancelStopsTheWalkBeforeTheNextFolder) {
  make_engine();
  site_->add_file("/src/a", "1");
  site_->add_file("/src/sub/b", "2");
  CancellationToken token;
  token.cancel();
  auto r = expand(insert(folder_job("f", Direction::Download, "/dl", "/src")), token);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled);
  EXPECT_TRUE(store_->child_jobs("f")->empty());
}

TEST_F(Folder, AWalkDoneAgainQueuesNoSecondJobForAFile) {
  make_engine();
  site_->add_file("/src/a", "1");
  site_->add_file("/src/b/c", "2");
  site_->add_file("/src/d/e", "3");
  auto j = insert(folder_job("f", Direction::Download, "/dl", "/src"));
  // The first walk fails at its second folder listing, after queueing what it met.
  site_->fail_next(FsOp::List, CoreError::connection("dropped"), 1);
  auto first = expand(j);
  ASSERT_FALSE(first.has_value());
  const auto before = store_->child_jobs("f")->size();
  EXPECT_GE(before, 1u);
  auto second = expand(j);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(std::get<StepExpanded>(*second).count, 3u - before);
  EXPECT_EQ(store_->child_jobs("f")->size(), 3u);
}

// Where a file is put in place only where nothing is, or where folders are key prefixes (a file's
// look is then all a child needs), the children take their destination's absence from the walk:
// none in a folder it made, one listing of a folder that was there.
TEST_F(Folder, ChildrenWhoseNameTheWalkSawFreeAreNoted) {
  make_engine();
  local_->add_file("/photos/a.jpg", "a");
  local_->add_file("/photos/b.jpg", "b");
  local_->add_file("/photos/sub/c.jpg", "c");
  struct Case {
    std::string id;
    MemoryFs::Options options;
    bool helps;
  };
  for (const Case& c : {Case{"f", {.rename_replaces = false}, true}, Case{"g", {}, false},
                        Case{"h", {.uploads_whole_files = true, .folders_are_prefixes = true}, true}}) {
    auto dest = MemoryFs::make(c.options);
    dest->add_file("/backup/photos/b.jpg", "older");
    auto j = insert(folder_job(c.id, Direction::Upload, "/photos", "/backup/photos"));
    ASSERT_TRUE(run(engine_->expand_folder(j, dest, nullptr, {})).has_value());
    std::map<std::string, bool> noted;
    const auto children = *store_->child_jobs(c.id);
    for (const auto& child : children)
      noted[child.remote_path] = engine_->free_destinations().take(child.id);
    const std::map<std::string, bool> expected = {{"/backup/photos/a.jpg", c.helps},
                                                  {"/backup/photos/b.jpg", false},
                                                  {"/backup/photos/sub/c.jpg", c.helps}};
    EXPECT_EQ(noted, expected) << c.id;
    EXPECT_EQ(dest->count(FsOp::List), c.helps ? 1u : 0u) << "the folder made by the walk is not listed";
  }
}

// A staged file of the name in a listed folder is a file to continue, so that name is not free.
TEST_F(Folder, ANameWithAStagedFileIsNotNotedFree) {
  make_engine();
  local_->add_file("/photos/a.jpg", "a");
  local_->add_file("/photos/b.jpg", "b");
  auto dest = MemoryFs::make({.rename_replaces = false});
  dest->add_file("/backup/photos/b.jpg.zavpart", "b");
  auto j = insert(folder_job("f", Direction::Upload, "/photos", "/backup/photos"));
  ASSERT_TRUE(run(engine_->expand_folder(j, dest, nullptr, {})).has_value());
  std::map<std::string, bool> noted;
  const auto children = *store_->child_jobs("f");
  for (const auto& c : children)
    noted[c.remote_path] = engine_->free_destinations().take(c.id);
  const std::map<std::string, bool> expected = {{"/backup/photos/a.jpg", true},
                                                {"/backup/photos/b.jpg", false}};
  EXPECT_EQ(noted, expected);
}

TEST_F(Folder, ACopyNeedsItsDestinationSite) {
  make_engine();
  auto j = folder_job("f", Direction::Copy, "/to", "/from");
  auto r = expand(insert(j));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().detail, "site-to-site copy has no destination site");
}

}  // namespace
}  // namespace zav::test
