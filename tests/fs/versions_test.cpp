// The versions folder: where it is, what lies inside it, kept names, and keeping files there.
#include "core/fs/versions.hpp"
#include "core/paths.hpp"
#include "tests/fs/fs_test.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <limits>
#include <set>

#include <fmt/format.h>

namespace zav::test {
namespace {

// Trailing slashes are cut from the base, so the root becomes the empty string and appending
// "/.zav-versions" still gives a single leading slash. A configured folder that is empty or "/"
// counts as not set; another one replaces the default and loses its trailing slash too.
TEST(VersionsDir, Table) {
  auto fs = MemoryFs::make();
  struct Case {
    std::string base;
    std::optional<std::string> configured;
    std::string want_base, want_folder;
  };
  for (const Case& c :
       {Case{"/home/u", std::nullopt, "/home/u", "/home/u/.zav-versions"},
        Case{"/home/u///", std::nullopt, "/home/u", "/home/u/.zav-versions"},
        Case{"", std::nullopt, "", "/.zav-versions"}, Case{"/", std::nullopt, "", "/.zav-versions"},
        Case{"/home/u", "/", "/home/u", "/home/u/.zav-versions"},
        Case{"/home/u", "", "/home/u", "/home/u/.zav-versions"},
        Case{"/home/u", "/keep/", "/home/u", "/keep"}, Case{"/home/u", "/keep", "/home/u", "/keep"}}) {
    auto v = versions_dir(*fs, c.base, c.configured, 30);
    EXPECT_EQ(v.base, c.want_base) << c.base;
    EXPECT_EQ(v.folder, c.want_folder) << c.base << " " << c.configured.value_or("(none)");
    EXPECT_EQ(v.keep_days, 30u);
  }
}

// The folder itself counts as inside. The match must end at a slash or at the end of the path, or
// else .zav-versions-old would be taken for the versions folder.
TEST(InVersionsFolder, Table) {
  VersionsFolder v{"/home/u", "/home/u/.zav-versions", 7};
  struct Case {
    std::string path;
    bool inside;
  };
  for (const Case& c :
       {Case{"/home/u/.zav-versions", true}, Case{"/home/u/.zav-versions/a", true},
        Case{"/home/u/.zav-versions/d/a~1~deleted", true}, Case{"/home/u/.zav-versions-old", false},
        Case{"/home/u/.zav-versions-old/a", false}, Case{"/home/u", false}, Case{"/home/u/a", false}})
    EXPECT_EQ(in_versions_folder(v, c.path), c.inside) << c.path;
}

TEST(VersionName, ParseTable) {
  struct Case {
    std::string name;
    std::optional<VersionName> want;
  };
  // The name is read from the right: the last field is the reason, the one before it the time, and
  // the rest is the original name, which may itself hold "~". So "a~b~1700000000~deleted" gives
  // "a~b". The time is one optional sign and digits that fit in 64 signed bits, so
  // 9223372036854775807 parses and one more does not. The reason is matched with its exact case.
  const Case cases[] = {
      {"a.txt~1700000000~deleted", VersionName{"a.txt", 1700000000, "deleted"}},
      {"a~b~1700000000~deleted", VersionName{"a~b", 1700000000, "deleted"}},
      {"a~b.txt~1700000000~overwritten", VersionName{"a~b.txt", 1700000000, "overwritten"}},
      {"x~-5~deleted", VersionName{"x", -5, "deleted"}},
      {"x~+5~deleted", VersionName{"x", 5, "deleted"}},
      {"x~9223372036854775807~deleted", VersionName{"x", 9223372036854775807, "deleted"}},
      {"x~-9223372036854775808~deleted",
       VersionName{"x", std::numeric_limits<std::int64_t>::min(), "deleted"}},
      {"report.pdf", std::nullopt},
      {"a~12", std::nullopt},
      {"a~~deleted", std::nullopt},
      {"a~12~removed", std::nullopt},
      {"a~12~Deleted", std::nullopt},
      {"~12~deleted", std::nullopt},
      {"a~+~deleted", std::nullopt},
      {"a~-~deleted", std::nullopt},
      {"a~+-5~deleted", std::nullopt},
      {"a~1x~deleted", std::nullopt},
      {"a~ 1~deleted", std::nullopt},
      {"a~9223372036854775808~deleted", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_version_name(c.name), c.want) << c.name;
  // The "~" in the original is not escaped. That is harmless because the parser splits only at the
  // last two.
  EXPECT_EQ(version_name("a~b", 12, "deleted"), "a~b~12~deleted");
  EXPECT_EQ(parse_version_name(version_name("n.txt", 42, kReasonOverwritten)),
            (VersionName{"n.txt", 42, "overwritten"}));
}

class SaveVersion : public MemoryFsTest {
 protected:
  // This initializer uses fs_, which works because the base class is constructed before the
  // members of this class.
  VersionsFolder where_ = versions_dir(*fs_, "/home/u", std::nullopt, 30);
};

TEST_F(SaveVersion, AFileInTheBaseGoesStraightIntoTheFolder) {
  fs_->add_file("/home/u/a.txt", "one");
  // The clock is read before and after the save, so the time in the kept name has to lie between
  // the two readings. Comparing it with a single reading would fail whenever a second passed in
  // between.
  std::int64_t before = unix_now();
  auto kept = run(save_version(*fs_, where_, "/home/u/a.txt", std::string(kReasonDeleted)));
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(remote_parent(*kept), "/home/u/.zav-versions");
  auto parsed = parse_version_name(file_name_of(*kept));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->original, "a.txt");
  EXPECT_EQ(parsed->reason, "deleted");
  EXPECT_GE(parsed->time, before);
  EXPECT_LE(parsed->time, unix_now());
  EXPECT_EQ(fs_->content(*kept), "one");
  // Keeping a version moves the file and does not copy it, so the original path is free
  // afterwards.
  EXPECT_FALSE(fs_->kind("/home/u/a.txt"));
}

TEST_F(SaveVersion, ADeepFileKeepsItsFoldersInsideTheVersionsFolder) {
  fs_->add_file("/home/u/x/y/z/f", "deep");
  auto kept = run(save_version(*fs_, where_, "/home/u/x/y/z/f", std::string(kReasonOverwritten)));
  ASSERT_TRUE(kept) << kept.error().message();
  // The path relative to the base is rebuilt below the versions folder, so files with the same
  // name from different folders do not meet. The missing folders are created on the way.
  EXPECT_EQ(remote_parent(*kept), "/home/u/.zav-versions/x/y/z");
  EXPECT_EQ(fs_->kind("/home/u/.zav-versions/x/y/z"), EntryKind::Dir);
  EXPECT_TRUE(file_name_of(*kept).ends_with("~overwritten"));
}

TEST_F(SaveVersion, WithTheRootAsBaseTheFolderSitsAtTheTop) {
  // The base is the empty string here, so /docs/a.txt is already a relative path with its leading
  // slash, and the kept copy goes to /.zav-versions/docs.
  where_ = versions_dir(*fs_, "", std::nullopt, 30);
  fs_->add_file("/docs/a.txt", "x");
  auto kept = run(save_version(*fs_, where_, "/docs/a.txt", std::string(kReasonDeleted)));
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(remote_parent(*kept), "/.zav-versions/docs");
}

TEST_F(SaveVersion, RefusalsTouchNothing) {
  fs_->add_file("/home/u/.zav-versions/a~1~deleted", "kept");
  fs_->add_file("/home/u/.zav-versions-old/b", "b");
  fs_->add_file("/elsewhere/c", "c");
  struct Case {
    std::string path;
    std::string message;
  };
  // The start folder itself is refused like a path outside it. /home/user2 begins with the same
  // letters as /home/u but is another folder, so this comparison too has to respect the slash.
  // Files already kept are refused, which stops versions of versions from piling up.
  for (const Case& c :
       {Case{"/home/u", "/home/u is outside the site's start folder"},
        Case{"/elsewhere/c", "/elsewhere/c is outside the site's start folder"},
        Case{"/home/user2/c", "/home/user2/c is outside the site's start folder"},
        Case{"/home/u/.zav-versions", "that is already in the versions folder"},
        Case{"/home/u/.zav-versions/a~1~deleted", "that is already in the versions folder"}}) {
    auto before = fs_->paths();
    auto r = run(save_version(*fs_, where_, c.path, std::string(kReasonDeleted)));
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Path);
    EXPECT_EQ(r.error().message(), "invalid path: " + c.message);
    // The same paths as before mean that the refusal came before any folder was created or file
    // moved.
    EXPECT_EQ(fs_->paths(), before);
  }
  // A sibling whose name only begins with the folder's name is an ordinary folder.
  EXPECT_TRUE(run(save_version(*fs_, where_, "/home/u/.zav-versions-old/b", std::string(kReasonDeleted))));
}

TEST_F(SaveVersion, TwoCopiesOfOneNameInOneSecondBothSurvive) {
  fs_->add_file("/home/u/a.txt", "first");
  auto one = run(save_version(*fs_, where_, "/home/u/a.txt", std::string(kReasonDeleted)));
  // The first save moved the file away, so it has to be put back before there is something to keep
  // a second time.
  fs_->add_file("/home/u/a.txt", "second");
  auto two = run(save_version(*fs_, where_, "/home/u/a.txt", std::string(kReasonDeleted)));
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
  EXPECT_EQ(fs_->content(*one), "first");
  EXPECT_EQ(fs_->content(*two), "second");
  // When the name for the current second is taken, the copy gets a later time and the older one is
  // not replaced. The time in a name can therefore run slightly ahead of the clock, but the order
  // of the copies stays right.
  EXPECT_GT(parse_version_name(file_name_of(*two))->time, parse_version_name(file_name_of(*one))->time);
}

TEST_F(SaveVersion, ConcurrentKeepersIntoOneFolderNeverReplaceEachOther) {
  // Sites with different start folders sharing one configured versions folder: every kept copy
  // lands on the same kept name unless choosing the name and the rename happen under one lock.
  constexpr int kCount = 12;
  std::vector<std::future<Result<std::string>>> running;
  std::vector<VersionsFolder> places;
  for (int i = 0; i < kCount; ++i) {
    fs_->add_file(fmt::format("/site{}/a.txt", i), fmt::format("copy {}", i));
    // The list is completed before the first coroutine starts, so a growing vector cannot move its
    // elements while a save is running.
    places.push_back(versions_dir(*fs_, fmt::format("/site{}", i), "/shared-versions", 30));
  }
  for (int i = 0; i < kCount; ++i)
    running.push_back(asio::co_spawn(
        runtime().executor(),
        save_version(*fs_, places[i], fmt::format("/site{}/a.txt", i), std::string(kReasonDeleted)),
        asio::use_future));
  std::set<std::string> kept;
  for (auto& f : running) {
    // get() waits for that save to finish, so after this loop all of them are done and the backend
    // can be examined.
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().message();
    kept.insert(*r);
  }
  // Each site contributes one a.txt, which lands directly in the shared folder, so the names can
  // differ only in their time. Twelve different paths mean that no two saves chose the same one.
  EXPECT_EQ(kept.size(), static_cast<std::size_t>(kCount));
  std::set<std::string> contents;
  for (const std::string& p : kept)
    contents.insert(fs_->content(p).value_or(""));
  // Different paths alone would not show a lost text. Twelve different contents prove that each
  // copy still holds what its own site had.
  EXPECT_EQ(contents.size(), static_cast<std::size_t>(kCount));
}

TEST_F(SaveVersion, BackendFailuresLeaveTheOriginalInPlace) {
  fs_->add_file("/home/u/a.txt", "one");
  // These are the steps a save depends on: making the folder, looking at paths, and the final
  // move. Each is made to fail in turn, on its first call.
  for (FsOp op : {FsOp::Mkdir, FsOp::Stat, FsOp::Rename}) {
    SCOPED_TRACE(fs_op_name(op));
    // A failure that was set but never reached in one round must not spill over into the next.
    fs_->clear_failures();
    fs_->fail_next(op, CoreError::storage("refused"));
    auto r = run(save_version(*fs_, where_, "/home/u/a.txt", std::string(kReasonDeleted)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreError::Kind::Storage);
    // The rename is the only step that touches the original, so a failure at or before it leaves
    // the file where it was.
    EXPECT_EQ(fs_->content("/home/u/a.txt"), "one");
  }
}

}  // namespace
}  // namespace zav::test
