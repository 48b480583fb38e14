// Planning a synchronisation from a list of items: order, items inside handled folders, a file
// making room for a folder, the transfer requests of each pair of sides, and the refusals.
#include <gtest/gtest.h>

#include "core/sync/plan.hpp"
#include "tests/support/memory_fs.hpp"

namespace zav::test {
namespace {

using A = SyncAction;

// Gives plan_sync lists of items and inspects the deletions and transfer requests it returns. Each
// item gets the status Different, so the expected plans follow from the action and the two sides
// alone. The fixture pairs a folder of this computer with a site, and tests for other pairs
// replace left_ or right_ before they call plan(). Nothing is added to either file system, since
// the plan is made from what the items carry.
DiffItem item(std::string rel, A action, std::optional<Side> left, std::optional<Side> right) {
  return DiffItem{std::move(rel), DiffStatus::Different, left, right, action};
}
// The size 4 comes back as the size of the planned upload further down.
const Side kFile{false, 4, 100};
const Side kDir{true, 0, 100};

class Plan : public ::testing::Test {
 protected:
  Result<SyncPlan> plan(std::vector<DiffItem> items) {
    return plan_sync(left_, *left_fs_, right_, *right_fs_, std::move(items));
  }
  std::shared_ptr<MemoryFs> left_fs_ = MemoryFs::make();
  std::shared_ptr<MemoryFs> right_fs_ = MemoryFs::make();
  Endpoint left_{std::nullopt, "/home/me/l"};
  // The root ends in a slash, so a path such as "/srv/r/d" also shows that joining adds no second
  // one.
  Endpoint right_{"site-r", "/srv/r/"};
};

TEST_F(Plan, EmptyListPlansNothing) {
  auto p = plan({});
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->deletions.empty());
  EXPECT_TRUE(p->copies.empty());
}

TEST_F(Plan, DeletionsInPathOrderAndNotInsideDeletedFolders) {
  // Items arrive unsorted and for both sides, and come out as one list by relative path. "d.txt"
  // sorts between "d" and "d/inner" because '.' is below '/', so the covering folder must be
  // remembered across an unrelated entry.
  auto p = plan({item("z", A::DeleteRight, std::nullopt, kFile),
                 item("d/inner", A::DeleteRight, std::nullopt, kFile),
                 item("d", A::DeleteRight, std::nullopt, kDir), item("a", A::DeleteLeft, kFile, std::nullopt),
                 item("d.txt", A::Skip, kFile, kFile)});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->deletions, (std::vector<PlannedDeletion>{{PlanSide::Left, "/home/me/l/a", kFile},
                                                        {PlanSide::Right, "/srv/r/d", kDir},
                                                        {PlanSide::Right, "/srv/r/z", kFile}}));
}

TEST_F(Plan, FolderCopyCoversItsContents) {
  // The contained file is given before its folder and is still dropped, since copying "d" brings
  // it along. A folder's request carries no size.
  auto p =
      plan({item("d/f", A::CopyRight, kFile, std::nullopt), item("d", A::CopyRight, kDir, std::nullopt)});
  ASSERT_TRUE(p);
  ASSERT_EQ(p->copies.size(), 1u);
  EXPECT_TRUE(p->copies[0].is_dir);
  EXPECT_EQ(p->copies[0].size, std::nullopt);
  EXPECT_EQ(p->copies[0].local_path, "/home/me/l/d");
  EXPECT_EQ(p->copies[0].remote_path, "/srv/r/d");
}

TEST_F(Plan, FileMakesRoomForAFolder) {
  auto p = plan({item("x", A::CopyRight, kDir, kFile), item("y", A::CopyRight, kFile, kDir)});
  ASSERT_TRUE(p);
  // Only the file in the way of a folder goes; a folder in the way of a file stays.
  EXPECT_EQ(p->deletions, (std::vector<PlannedDeletion>{{PlanSide::Right, "/srv/r/x", kFile}}));
  EXPECT_EQ(p->copies.size(), 2u);
}

// The side to copy from is empty in both items. The file on the other side must survive, as
// nothing would replace it.
TEST_F(Plan, CopyWithoutSourceIsPassedOver) {
  auto p = plan(
      {item("gone", A::CopyRight, std::nullopt, kFile), item("gone2", A::CopyLeft, kFile, std::nullopt)});
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->copies.empty());
  EXPECT_TRUE(p->deletions.empty());
}

TEST_F(Plan, UploadAndDownloadBetweenThisComputerAndASite) {
  auto p = plan({item("sub/up", A::CopyRight, kFile, std::nullopt),
                 item("sub/down", A::CopyLeft, std::nullopt, kFile)});
  ASSERT_TRUE(p);
  ASSERT_EQ(p->copies.size(), 2u);
  const NewTransfer& down = p->copies[0];  // "sub/down" sorts first
  EXPECT_EQ(down.direction, Direction::Download);
  EXPECT_EQ(down.profile_id, "site-r");
  // local_path belongs to this computer and remote_path to the site in both directions; only the
  // direction field says which one is the source.
  EXPECT_EQ(down.local_path, "/home/me/l/sub/down");
  EXPECT_EQ(down.remote_path, "/srv/r/sub/down");
  const NewTransfer& up = p->copies[1];
  EXPECT_EQ(up.direction, Direction::Upload);
  EXPECT_EQ(up.profile_id, "site-r");
  EXPECT_EQ(up.dest_profile_id, std::nullopt);
  EXPECT_EQ(up.local_path, "/home/me/l/sub/up");
  EXPECT_EQ(up.remote_path, "/srv/r/sub/up");
  EXPECT_EQ(up.size, 4u);
  EXPECT_EQ(up.conflict_policy, ConflictPolicy::Overwrite);
  // Priority and verification stay unset in the request.
  EXPECT_EQ(up.priority, std::nullopt);
  EXPECT_EQ(up.verify, std::nullopt);
}

TEST_F(Plan, CopyBetweenTwoSites) {
  left_ = Endpoint{"site-l", "/a"};
  auto p = plan({item("f", A::CopyLeft, std::nullopt, kFile)});
  ASSERT_TRUE(p);
  ASSERT_EQ(p->copies.size(), 1u);
  EXPECT_EQ(p->copies[0].direction, Direction::Copy);
  // In a site-to-site copy profile_id and remote_path name the source. The destination goes into
  // dest_profile_id and, despite its name, local_path.
  EXPECT_EQ(p->copies[0].profile_id, "site-r");
  EXPECT_EQ(p->copies[0].dest_profile_id, "site-l");
  EXPECT_EQ(p->copies[0].remote_path, "/srv/r/f");
  EXPECT_EQ(p->copies[0].local_path, "/a/f");
}

TEST_F(Plan, TwoFoldersOfThisComputer) {
  right_ = Endpoint{std::nullopt, "/tmp/r"};
  auto deletions_only = plan({item("a", A::DeleteRight, std::nullopt, kFile)});
  ASSERT_TRUE(deletions_only);
  EXPECT_EQ(deletions_only->deletions.size(), 1u);
  // One copy is enough to refuse the plan, including the deletion of "a" that was accepted on its
  // own above.
  auto with_copy =
      plan({item("a", A::DeleteRight, std::nullopt, kFile), item("b", A::CopyRight, kFile, std::nullopt)});
  ASSERT_FALSE(with_copy);
  EXPECT_EQ(with_copy.error().message(),
            "invalid input: sync between two folders on this computer is not supported");
}

TEST_F(Plan, UnusableSegmentsRefuseTheWholePlan) {
  // The NUL case passes its length, since the literal would otherwise end after "a".
  for (std::string bad :
       {std::string(""), std::string("/a"), std::string("a/"), std::string("a//b"), std::string("."),
        std::string("a/../b"), std::string(".."), std::string("a\\b"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(bad);
    // The bad path belongs to an item with nothing to do and still refuses the plan, so the good
    // deletion beside it is not returned.
    auto p = plan({item("fine", A::DeleteRight, std::nullopt, kFile), item(bad, A::Skip, kFile, kFile)});
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().is(CoreError::Kind::Path));
  }
  // Only whole segments "." and ".." are refused; dots inside a name such as ".b" or "c..d" are
  // fine.
  EXPECT_TRUE(check_rel_path("a/.b/c..d/e f"));
}

TEST_F(Plan, SplitPathSegments) {
  EXPECT_EQ(split_path_segments(*left_fs_, "/base", "a/b"), "/base/a/b");
  EXPECT_EQ(split_path_segments(*left_fs_, "/base/", "a"), "/base/a");
  // A base that is just "/" must not give "//a".
  EXPECT_EQ(split_path_segments(*left_fs_, "/", "a"), "/a");
}

}  // namespace
}  // namespace zav::test
