// The recursive defaults create_dir_all and remove_all, on the in-memory backend's call log.
#include "core/fs/tree_limits.hpp"
#include "tests/fs/fs_test.hpp"

namespace zav::test {
namespace {

using Tree = MemoryFsTest;

// The call log includes the outer call itself, so a log holding only CreateDirAll proves that no
// stat or mkdir was sent for the root or the empty path.
TEST_F(Tree, CreateDirAllOfRootOrEmptyCallsNothingBelow) {
  for (std::string p : {"", "/"}) {
    fs_->clear_calls();
    ASSERT_TRUE(run(fs_->create_dir_all(p)));
    EXPECT_EQ(ops(), std::vector<FsOp>{FsOp::CreateDirAll});
  }
}

// The deepest folder is looked at first. When it exists, nothing above it needs checking, so the
// usual case costs one round trip at whatever depth.
TEST_F(Tree, CreateDirAllOfAnExistingFolderIsOneStat) {
  fs_->add_dir("/a/b");
  fs_->clear_calls();
  ASSERT_TRUE(run(fs_->create_dir_all("/a/b")));
  EXPECT_EQ(ops(), (std::vector<FsOp>{FsOp::CreateDirAll, FsOp::Stat}));
}

TEST_F(Tree, CreateDirAllMakesMissingFoldersFromTheTopDown) {
  fs_->add_dir("/a");
  fs_->clear_calls();
  ASSERT_TRUE(run(fs_->create_dir_all("/a/b/c/d")));
  // Each parent has to exist before its child can be made, so the order matters here. /a is not in
  // the list because it was found, and existing folders get no mkdir.
  EXPECT_EQ(paths_of(FsOp::Mkdir), (std::vector<std::string>{"/a/b", "/a/b/c", "/a/b/c/d"}));
}

TEST_F(Tree, CreateDirAllRefusesAFileOrALinkInTheWay) {
  fs_->add_file("/a/file", "x");
  fs_->add_dir("/target");
  // The link points to a real folder and is refused all the same: it is judged as a link and not
  // followed.
  fs_->add_symlink("/a/link", "/target");
  // In the last path the obstacle is a parent and not the path itself, and the error kind is the
  // same.
  for (std::string p : {"/a/file", "/a/link", "/a/file/deeper"}) {
    auto r = run(fs_->create_dir_all(p));
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Path) << p;
  }
  auto r = run(fs_->create_dir_all("/a/file"));
  EXPECT_EQ(r.error().message(), "invalid path: /a/file exists and is not a directory");
}

TEST_F(Tree, CreateDirAllForgivesAMkdirLostToAnotherCreator) {
  // The first stat finds nothing, the mkdir loses to someone else, the second stat finds the folder.
  fs_->add_dir("/race");
  // The folder is really there from the start. The two injected failures hide it once and then
  // make the mkdir lose, which plays out the race without a second client.
  fs_->fail_next(FsOp::Stat, CoreError::not_found("/race"));
  fs_->fail_next(FsOp::Mkdir, CoreError::io_error({IoKind::AlreadyExists, "exists"}));
  ASSERT_TRUE(run(fs_->create_dir_all("/race")));
  // The second stat is what turns the failed mkdir into a success, so dropping it would make two
  // clients creating the same folder fail at random.
  EXPECT_EQ(fs_->count(FsOp::Stat), 2u);
}

TEST_F(Tree, CreateDirAllKeepsTheMkdirErrorWhenNothingAppeared) {
  fs_->fail_next(FsOp::Mkdir, CoreError::permission("no"));
  auto r = run(fs_->create_dir_all("/x"));
  ASSERT_FALSE(r);
  // After the failed mkdir, the second stat finds nothing. Its NotFound is thrown away and the
  // mkdir error, which tells the real reason, is returned.
  EXPECT_EQ(r.error(), CoreError::permission("no"));
}

TEST_F(Tree, CreateDirAllAnswersTheSecondStatsError) {
  fs_->fail_next(FsOp::Mkdir, CoreError::permission("no"));
  // The first stat is let through and finds nothing by itself; the one after the failed mkdir gets
  // this error. A lost connection leaves it unknown whether the folder exists, so that error wins
  // over the permission one.
  fs_->fail_next(FsOp::Stat, CoreError::connection("gone"), 1);
  auto r = run(fs_->create_dir_all("/x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::connection("gone"));
}

// Removing what is not there counts as success, so a removal can be repeated without harm.
TEST_F(Tree, RemoveAllOfNothingIsOneStat) {
  ASSERT_TRUE(run(fs_->remove_all("/missing")));
  EXPECT_EQ(ops(), (std::vector<FsOp>{FsOp::RemoveAll, FsOp::Stat}));
}

TEST_F(Tree, RemoveAllEmptiesEachFolderBeforeRemovingIt) {
  fs_->add_file("/t/a", "1");
  fs_->add_file("/t/sub/b", "2");
  fs_->add_dir("/t/sub/empty");
  fs_->clear_calls();
  ASSERT_TRUE(run(fs_->remove_all("/t")));
  EXPECT_TRUE(fs_->paths().empty());
  std::vector<std::string> removed;
  // Only the two removing operations are picked out, because the log also holds the stats and
  // listings of the walk.
  for (const FsCall& c : fs_->calls())
    if (c.op == FsOp::RemoveFile || c.op == FsOp::RemoveDir) removed.push_back(c.path);
  // The contents of /t/sub go before /t/sub itself, and /t comes last, since a folder can be
  // removed only once it is empty.
  EXPECT_EQ(removed, (std::vector<std::string>{"/t/a", "/t/sub/b", "/t/sub/empty", "/t/sub", "/t"}));
}

TEST_F(Tree, RemoveAllRemovesALinkNotWhatItPointsTo) {
  fs_->add_file("/keep/inside", "x");
  fs_->add_symlink("/t/link", "/keep");
  ASSERT_TRUE(run(fs_->remove_all("/t/link")));
  EXPECT_FALSE(fs_->kind("/t/link"));
  EXPECT_EQ(fs_->content("/keep/inside"), "x");
  // No listing was asked for, so the walk never looked behind the link. Following it would have
  // deleted /keep/inside.
  EXPECT_EQ(fs_->count(FsOp::List), 0u);
}

TEST_F(Tree, RemoveAllStopsAtTheFirstFailingChild) {
  fs_->add_file("/t/1", "a");
  fs_->add_file("/t/2", "b");
  fs_->add_file("/t/3", "c");
  // /t/1 is removed before the failure and stays removed. /t/3 is not tried and /t is kept, so a
  // failed removal can leave the tree partly deleted.
  fs_->fail_path(FsOp::RemoveFile, "/t/2", CoreError::permission("locked"));
  auto r = run(fs_->remove_all("/t"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::permission("locked"));
  EXPECT_EQ(fs_->paths(), (std::vector<std::string>{"/t", "/t/2", "/t/3"}));
}

TEST_F(Tree, RemoveAllNeverFollowsAListingOutOfTheFolder) {
  // The paths a server lists are not taken at their word. The four lies are a path elsewhere, a
  // way out through "..", a sibling that shares the prefix /t, and an entry two levels down.
  for (std::string lie : {"/precious", "/t/../precious", "/tx", "/t/a/b"}) {
    SCOPED_TRACE(lie);
    auto fs = MemoryFs::make();
    fs->add_file("/precious", "keep me");
    fs->add_file("/t/a", "x");
    // The listing's first entry gets the false path. The emptiness check is needed because front()
    // on an empty vector is undefined.
    fs->on_list([lie](std::vector<Entry>& listed) {
      if (!listed.empty()) listed.front().path = lie;
    });
    auto r = run(fs->remove_all("/t"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreError::Kind::Path);
    EXPECT_EQ(fs->content("/precious"), "keep me");
  }
}

TEST_F(Tree, RemoveAllRefusesATreeDeeperThanTheLimit) {
  std::string deep;
  // The <= builds kTreeDepthLimit + 1 nested folders, one more than the limit.
  for (std::size_t i = 0; i <= kTreeDepthLimit; ++i)
    deep += "/d";
  fs_->add_file(deep + "/leaf", "x");
  auto r = run(fs_->remove_all("/d"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Path);
  // Removal works from the bottom up, so the limit is met on the way down, before anything has
  // been deleted.
  EXPECT_EQ(fs_->content(deep + "/leaf"), "x");
}

// A child must be exactly one name below the folder. A trailing slash on either side is tolerated,
// but "/t/" is the folder itself, and "." and ".." do not count as names. Comparing prefixes alone
// would wrongly accept "/tx/a" for "/t".
TEST(DirectChild, Table) {
  struct Case {
    std::string folder, child;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"/t", "/t/a", true},
                                         {"/t/", "/t/a", true},
                                         {"/", "/a", true},
                                         {"/t", "/t/dir/", true},
                                         {"/t", "/t", false},
                                         {"/t", "/t/", false},
                                         {"/t", "/tx/a", false},
                                         {"/t", "/t/a/b", false},
                                         {"/t", "/t/..", false},
                                         {"/t", "/t/.", false},
                                         {"/t", "/other", false},
                                         {"/", "/a/b", false}}) {
    EXPECT_EQ(is_direct_child(c.folder, c.child), c.want) << c.folder << " " << c.child;
  }
}

}  // namespace
}  // namespace zav::test
