// Putting kept copies back: where they go, how room is made, and what is refused.
#include "core/fs/restore.hpp"
#include "core/paths.hpp"
#include "tests/fs/fs_test.hpp"

namespace zav::test {
namespace {

// Kept copies sit below keep_ under names of the form original~number~reason, and the base they go
// back to is /home/u. The helper reads fs_ and where_ at each call, so a test that replaces the
// backend or the base must rebuild where_ before it restores.
class Restore : public MemoryFsTest {
 protected:
  Result<std::string> restore(const std::string& kept) { return run(restore_version(*fs_, where_, kept)); }
  // Initialised while the fixture is constructed, before any SetUp runs, so fs_ has to be set by
  // the base class's constructor.
  VersionsFolder where_ = versions_dir(*fs_, "/home/u", std::nullopt, 30);
  const std::string keep_ = "/home/u/.zav-versions";
};

TEST_F(Restore, AKeptFileGoesBackToTheBase) {
  fs_->add_file(keep_ + "/report.txt~1700000000~deleted", "v1");
  auto r = restore(keep_ + "/report.txt~1700000000~deleted");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "/home/u/report.txt");
  EXPECT_EQ(fs_->content("/home/u/report.txt"), "v1");
  // A restore moves the copy: once it succeeds, the kept name is gone.
  EXPECT_FALSE(fs_->kind(keep_ + "/report.txt~1700000000~deleted"));
}

TEST_F(Restore, ACopyInASubFolderGoesBackThereAndTheFolderIsMade) {
  // The former name may itself contain "~", so the number and the reason are taken from the end:
  // "a~b.txt~1700000000~overwritten" gives "a~b.txt".
  fs_->add_file(keep_ + "/docs/deep/a~b.txt~1700000000~overwritten", "x");
  auto r = restore(keep_ + "/docs/deep/a~b.txt~1700000000~overwritten");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "/home/u/docs/deep/a~b.txt");
  EXPECT_EQ(fs_->kind("/home/u/docs/deep"), EntryKind::Dir);
}

TEST_F(Restore, WithAnEmptyBaseTheCopyGoesToTheRoot) {
  // An empty base puts the versions folder at /.zav-versions, and the joined result must be "/n"
  // with a single slash.
  where_ = versions_dir(*fs_, "", std::nullopt, 30);
  fs_->add_file("/.zav-versions/n~5~deleted", "x");
  auto r = restore("/.zav-versions/n~5~deleted");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "/n");
}

TEST_F(Restore, AnExistingPlainFileIsKeptFirst) {
  fs_->add_file(keep_ + "/report.txt~1700000000~deleted", "old");
  fs_->add_file("/home/u/report.txt", "current");
  auto r = restore(keep_ + "/report.txt~1700000000~deleted");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "/home/u/report.txt");
  EXPECT_EQ(fs_->content("/home/u/report.txt"), "old");
  // The number in the new kept name isn't known here, so the test looks through all paths for one
  // that parses to report.txt with the reason "overwritten", then checks that it holds the
  // displaced content.
  bool current_kept = false;
  for (const std::string& p : fs_->paths()) {
    auto parsed = parse_version_name(file_name_of(p));
    if (parsed && parsed->reason == "overwritten" && parsed->original == "report.txt")
      current_kept = fs_->content(p) == "current";
  }
  EXPECT_TRUE(current_kept);
}

TEST_F(Restore, FreeNamesBesideWhatStandsThere) {
  struct Case {
    std::string kept;  // below the versions folder
    bool kept_is_folder;
    std::string standing;  // what is at the former name
    EntryKind standing_kind;
    std::vector<std::string> taken;  // further names already used
    std::string want;
  };
  // Only a plain file in the way of a kept file is moved aside. A folder, a link, or a file in the
  // way of a kept folder stays, and the copy takes a free name instead. The suffix goes before a
  // file's extension, but a folder's name is taken whole ("album.2019 (restored)") and a leading
  // dot starts no extension (".bashrc (restored)"). The first suffix has no number; later ones
  // count from 2.
  const Case cases[] = {
      {"report.txt~1~deleted", false, "report.txt", EntryKind::Dir, {}, "report (restored).txt"},
      {"report.txt~1~deleted",
       false,
       "report.txt",
       EntryKind::Dir,
       {"report (restored).txt"},
       "report (restored 2).txt"},
      {"report.txt~1~deleted",
       false,
       "report.txt",
       EntryKind::Dir,
       {"report (restored).txt", "report (restored 2).txt"},
       "report (restored 3).txt"},
      {"photos~1~deleted", true, "photos", EntryKind::Dir, {}, "photos (restored)"},
      {"album.2019~1~deleted", true, "album.2019", EntryKind::File, {}, "album.2019 (restored)"},
      {".bashrc~1~deleted", false, ".bashrc", EntryKind::Dir, {}, ".bashrc (restored)"},
      {"l.txt~1~deleted", false, "l.txt", EntryKind::Symlink, {}, "l (restored).txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept + " " + c.want);
    // A new backend for each case, since names left by an earlier one would count as taken. where_
    // is built again from the new backend.
    fs_ = MemoryFs::make();
    where_ = versions_dir(*fs_, "/home/u", std::nullopt, 30);
    std::string kept = keep_ + "/" + c.kept;
    // The file inside is what makes the kept folder exist.
    if (c.kept_is_folder)
      fs_->add_file(kept + "/inside", "in");
    else
      fs_->add_file(kept, "k");
    std::string standing = "/home/u/" + c.standing;
    if (c.standing_kind == EntryKind::Dir) fs_->add_dir(standing);
    if (c.standing_kind == EntryKind::File) fs_->add_file(standing, "s");
    if (c.standing_kind == EntryKind::Symlink) fs_->add_symlink(standing, "/elsewhere");
    for (const std::string& t : c.taken)
      fs_->add_file("/home/u/" + t, "t");
    auto r = restore(kept);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "/home/u/" + c.want);
    EXPECT_EQ(fs_->kind(standing), c.standing_kind);  // left alone
  }
}

TEST_F(Restore, WhatIsNoKeptCopyIsRefusedAndNothingChanges) {
  // These files really exist, so each refusal below comes from the form of the name and not from a
  // missing entry.
  for (std::string name :
       {"notes.txt", "notes.txt~abc~deleted", "notes.txt~1700000000~removed", "~1700000000~deleted",
        "notes.txt~~deleted", "notes.txt~+~deleted", "..~1~deleted", ".~1~deleted"})
    fs_->add_file(keep_ + "/" + name, "x");
  // Both of these have well-formed kept names but lie outside the versions folder. The second
  // one's folder merely begins with the same text, so a prefix test that ignored the "/" after the
  // folder name would let it in.
  fs_->add_file("/home/u/outside~1~deleted", "x");
  fs_->add_file("/home/u/.zav-versions-old/a~1~deleted", "x");
  // With its ".." parts resolved, "/sub/../../outside~1~deleted" below keep_ is
  // /home/u/outside~1~deleted, an existing file with a valid kept name. Only the check on where
  // the path lies can refuse it.
  std::vector<std::string> refused = {
      keep_ + "/notes.txt",
      keep_ + "/notes.txt~abc~deleted",
      keep_ + "/notes.txt~1700000000~removed",
      keep_ + "/~1700000000~deleted",
      keep_ + "/notes.txt~~deleted",
      keep_ + "/notes.txt~+~deleted",
      keep_ + "/..~1~deleted",  // a former name that is a way up
      keep_ + "/.~1~deleted",
      keep_ + "/../outside~1~deleted",  // leaves the versions folder by a ".." part
      keep_ + "/sub/../../outside~1~deleted",
      "/home/u/outside~1~deleted",
      "/home/u/.zav-versions-old/a~1~deleted",
      keep_,
  };
  // Taken after all the setup, so the comparison at the end shows that no refusal moved a copy or
  // made a folder.
  auto before = fs_->paths();
  for (const std::string& p : refused) {
    auto r = restore(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Path) << p;
    EXPECT_EQ(r.error().message(), "invalid path: not a saved version") << p;
  }
  EXPECT_EQ(fs_->paths(), before);
}

TEST_F(Restore, SignedTimesAreKeptNames) {
  // A sign followed by digits is a valid number, while the lone "+" in the refusal test is not.
  // The former names are one letter long, hence substr(0, 1).
  for (std::string name : {"x~-5~deleted", "y~+5~deleted"}) {
    fs_->add_file(keep_ + "/" + name, "x");
    auto r = restore(keep_ + "/" + name);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "/home/u/" + name.substr(0, 1));
  }
}

TEST_F(Restore, AFailedFinalRenameLeavesBothCopiesKept) {
  fs_->add_file(keep_ + "/report.txt~1700000000~deleted", "old");
  fs_->add_file("/home/u/report.txt", "current");
  // Restoring over a plain file takes two renames: the current file into the versions folder, then
  // the kept copy to its former name. Skipping one makes the second fail.
  fs_->fail_next(FsOp::Rename, CoreError::storage("refused"), 1);  // the keeping rename passes
  auto r = restore(keep_ + "/report.txt~1700000000~deleted");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Storage);
  EXPECT_EQ(fs_->content(keep_ + "/report.txt~1700000000~deleted"), "old");
  // The first rename is not undone, so after the error nothing stands at the former name and the
  // kept copy is still where it was.
  EXPECT_FALSE(fs_->kind("/home/u/report.txt"));
}

}  // namespace
}  // namespace zav::test
