// The interface's default operations, the "/" path rules and the entry's JSON form.
#include "core/fs/entry.hpp"
#include "tests/fs/fs_test.hpp"

#include <fmt/format.h>

namespace zav::test {
namespace {

using Defaults = MemoryFsTest;

TEST_F(Defaults, RefusalsAreProtocolErrorsWithFixedTexts) {
  auto exec = run(fs_->exec("ls"));
  ASSERT_FALSE(exec);
  EXPECT_EQ(exec.error(), CoreError::protocol("this connection cannot run commands; use SFTP"));
  auto term = run(fs_->open_terminal(80, 24));
  ASSERT_FALSE(term);
  EXPECT_EQ(term.error(), CoreError::protocol("this connection has no terminal; use SFTP"));
  auto chmod = run(fs_->chmod("/", 0755));
  ASSERT_FALSE(chmod);
  // The other refusals compare whole errors; this one pins the rendered message, with its prefix,
  // and the code string.
  EXPECT_EQ(chmod.error().message(), "protocol error: this connection cannot change permissions");
  EXPECT_EQ(chmod.error().code(), "PROTOCOL_ERROR");
  auto chown = run(fs_->chown("/", 1, std::nullopt));
  ASSERT_FALSE(chown);
  EXPECT_EQ(chown.error(), CoreError::protocol("this connection cannot change owners"));
  // No deferred variant is offered, which callers see as an empty result rather than an error.
  EXPECT_FALSE(fs_->with_deferred_sync());
  auto settled = run(fs_->settle({{"/a.part", "/a"}}));
  // `settle` answers once per placement, so the refusal arrives as the result of the single entry
  // and not as one failure for the whole call.
  ASSERT_EQ(settled.size(), 1u);
  ASSERT_FALSE(settled[0]);
  EXPECT_EQ(settled[0].error(), CoreError::protocol("this connection cannot settle files in batches"));
}

TEST_F(Defaults, CloseSucceedsAnyNumberOfTimes) {
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(run(fs_->close()));
  // Closing does not disconnect this backend, even after three calls.
  EXPECT_TRUE(fs_->is_connected());
}

TEST_F(Defaults, JoinPathTable) {
  struct Case {
    std::string folder, name, want;
  };
  // One slash is added unless the folder already ends in one, and the name is never inspected:
  // "/a" with "/b" keeps both slashes. An empty folder acts like the root.
  for (const Case& c : std::vector<Case>{{"/a", "b", "/a/b"},
                                         {"/a/", "b", "/a/b"},
                                         {"", "b", "/b"},
                                         {"/", "b", "/b"},
                                         {"/a", "/b", "/a//b"},
                                         {"/a", "b/c", "/a/b/c"}})
    EXPECT_EQ(fs_->join_path(c.folder, c.name), c.want) << c.folder << " + " << c.name;
}

TEST_F(Defaults, ParentPathTable) {
  struct Case {
    std::string path, want;
  };
  // Trailing slashes are dropped before the last part is cut, so "/a/b/" gives "/a", not "/a/b". A
  // path with no parent left, even an empty one, gives "/".
  for (const Case& c : std::vector<Case>{
           {"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"/a", "/"}, {"a", "/"}, {"/", "/"}, {"", "/"}, {"///", "/"}})
    EXPECT_EQ(fs_->parent_path(c.path), c.want) << c.path;
}

TEST(NotFound, BothFormsCount) {
  // A missing file may arrive as the dedicated error or as an errno of ENOENT; both must count,
  // while other errnos and path errors must not.
  EXPECT_TRUE(is_not_found(CoreError::not_found("x")));
  EXPECT_TRUE(is_not_found(CoreError::from_errno(ENOENT)));
  EXPECT_FALSE(is_not_found(CoreError::from_errno(EACCES)));
  EXPECT_FALSE(is_not_found(CoreError::path("x")));
}

TEST(EntryJson, EveryKeyInOrderWithNulls) {
  // The initializer stops at the group, leaving `lossy` at its default, which the JSON shows as
  // false.
  Entry bare{"a", "/a", EntryKind::Dir, 0, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt};
  // Comparing the whole text pins the key order and shows that absent values are written as null,
  // not left out.
  EXPECT_EQ(
      entry_to_json(bare),
      R"({"name":"a","path":"/a","kind":"dir","size":0,"modified":null,"permissions":null,"hidden":false,)"
      R"("owner":null,"group":null,"lossy":false})");
  // The quote in the name checks escaping, and -3 checks that a negative time is written
  // unchanged.
  Entry full{"q\"x", "/q\"x", EntryKind::Symlink, 7, -3, "rwxr-x---", true, "root", "wheel"};
  EXPECT_EQ(
      entry_to_json(full),
      R"({"name":"q\"x","path":"/q\"x","kind":"symlink","size":7,"modified":-3,"permissions":"rwxr-x---",)"
      R"("hidden":true,"owner":"root","group":"wheel","lossy":false})");
  EXPECT_EQ(entries_to_json({}), "[]");
  std::vector<Entry> two{bare, bare};
  EXPECT_EQ(entries_to_json(two), fmt::format("[{0},{0}]", entry_to_json(bare)));
}

TEST(EntryJson, ReadsBackWhatItWritesAndNeedsTheRequiredKeys) {
  Entry full{"q\"x", "/q\"x", EntryKind::Symlink, 7, -3, "rwxr-x---", true, "root", "wheel"};
  auto back = entry_from_json(entry_to_json(full));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, full);
  // Reading is more lenient than writing: the optional keys and `lossy` may be missing altogether.
  auto bare = entry_from_json(R"({"name":"a","path":"/a","kind":"file","size":3,"hidden":false})");
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_FALSE(bare->modified);
  EXPECT_FALSE(bare->owner);
  struct Case {
    const char* text;
    const char* want;
  };
  // Each row breaks one thing in an otherwise valid entry: a required key is gone, the kind is
  // unknown, or the size is negative.
  for (const Case& c :
       {Case{R"({"path":"/a","kind":"file","size":3,"hidden":false})", "missing field `name`"},
        Case{R"({"name":"a","path":"/a","kind":"file","size":3})", "missing field `hidden`"},
        Case{R"({"name":"a","path":"/a","kind":"folder","size":3,"hidden":false})",
             "unknown variant `folder`"},
        Case{R"({"name":"a","path":"/a","kind":"file","size":-1,"hidden":false})", "invalid value"}}) {
    auto r = entry_from_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Invalid);
    EXPECT_NE(r.error().message().find(c.want), std::string::npos) << r.error().message();
  }
}

TEST(EntryKindText, RoundTrips) {
  for (EntryKind k : {EntryKind::File, EntryKind::Dir, EntryKind::Symlink, EntryKind::Other})
    EXPECT_EQ(from_text<EntryKind>(to_text(k)), k);
  // The text for a folder is "dir", so a near synonym must give nothing rather than a guess.
  EXPECT_FALSE(from_text<EntryKind>("folder"));
}

}  // namespace
}  // namespace zav::test
