// The proposed action of every status under each direction and mirror setting, and the rule that
// a mirror from the right needs the right folder.
#include <gtest/gtest.h>

#include "core/sync/actions.hpp"

namespace zav::test {
namespace {

using A = SyncAction;
using S = DiffStatus;
using D = SyncDirection;

TEST(ChooseSyncAction, WholeTable) {
  // Columns: left_to_right, with mirror, right_to_left, with mirror, both.
  struct Row {
    S status;
    A ltr, ltr_mirror, rtl, rtl_mirror, both;
  };
  const Row rows[] = {
      {S::Same, A::Skip, A::Skip, A::Skip, A::Skip, A::Skip},
      {S::LeftOnly, A::CopyRight, A::CopyRight, A::Skip, A::DeleteLeft, A::CopyRight},
      {S::RightOnly, A::Skip, A::DeleteRight, A::CopyLeft, A::CopyLeft, A::CopyLeft},
      {S::LeftNewer, A::CopyRight, A::CopyRight, A::Skip, A::CopyLeft, A::CopyRight},
      {S::RightNewer, A::Skip, A::CopyRight, A::CopyLeft, A::CopyLeft, A::CopyLeft},
      {S::Different, A::CopyRight, A::CopyRight, A::CopyLeft, A::CopyLeft, A::Skip},
      {S::TypeMismatch, A::Skip, A::CopyRight, A::Skip, A::CopyLeft, A::Skip},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(to_text(r.status)));
    EXPECT_EQ(choose_sync_action(r.status, D::LeftToRight, false), r.ltr);
    EXPECT_EQ(choose_sync_action(r.status, D::LeftToRight, true), r.ltr_mirror);
    EXPECT_EQ(choose_sync_action(r.status, D::RightToLeft, false), r.rtl);
    EXPECT_EQ(choose_sync_action(r.status, D::RightToLeft, true), r.rtl_mirror);
    EXPECT_EQ(choose_sync_action(r.status, D::Both, false), r.both);
    // Mirror means nothing both ways.
    EXPECT_EQ(choose_sync_action(r.status, D::Both, true), r.both);
  }
}

TEST(RightRootRule, OnlyAMirrorFromTheRightNeedsIt) {
  EXPECT_EQ(right_root_rule(D::RightToLeft, true), RightRoot::Required);
  EXPECT_EQ(right_root_rule(D::RightToLeft, false), RightRoot::MayBeMissing);
  EXPECT_EQ(right_root_rule(D::LeftToRight, true), RightRoot::MayBeMissing);
  EXPECT_EQ(right_root_rule(D::Both, true), RightRoot::MayBeMissing);
}

}  // namespace
}  // namespace zav::test
