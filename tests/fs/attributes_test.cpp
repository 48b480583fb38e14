// Permission and owner changes over a tree: which items each scope covers, and links left alone.
#include "core/fs/attributes.hpp"
#include "core/json/json.hpp"
#include "tests/fs/fs_test.hpp"

namespace zav::test {
namespace {

class Attributes : public MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFs::Options options;
    options.attributes = true;
    fs_ = MemoryFs::make(options);
    // A folder with two files, one empty sub-folder and a link to a folder outside.
    fs_->add_file("/d/a", "1");
    fs_->add_file("/d/b", "2");
    fs_->add_dir("/d/sub");
    fs_->add_dir("/outside");
    fs_->add_symlink("/d/link", "/outside");
  }
  Result<std::uint64_t> apply(std::string path, ApplyScope scope, AttributeChange change) {
    return run(apply_attributes(*fs_, std::move(path), scope, change));
  }
  // File mode, folder mode, user id, group id; an absent value leaves that attribute alone.
  const AttributeChange modes_{0644, 0755, std::nullopt, std::nullopt};
};

// The chosen item is changed in every scope, even when its type does not match. FilesOnly on /d
// therefore counts 3: the folder itself plus a and b. FoldersOnly counts 2: /d and /d/sub. An
// empty mode in a row means that no mode was set on that path.
TEST_F(Attributes, ScopeTable) {
  struct Case {
    ApplyScope scope;
    std::uint64_t count;
    std::map<std::string, std::optional<std::uint32_t>> modes;
    bool lists;
  };
  const Case cases[] = {
      {ApplyScope::Selected, 1, {{"/d", 0755}, {"/d/a", {}}, {"/d/b", {}}, {"/d/sub", {}}}, false},
      {ApplyScope::All, 4, {{"/d", 0755}, {"/d/a", 0644}, {"/d/b", 0644}, {"/d/sub", 0755}}, true},
      {ApplyScope::FilesOnly, 3, {{"/d", 0755}, {"/d/a", 0644}, {"/d/b", 0644}, {"/d/sub", {}}}, true},
      {ApplyScope::FoldersOnly, 2, {{"/d", 0755}, {"/d/a", {}}, {"/d/b", {}}, {"/d/sub", 0755}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::to_text(c.scope));
    // Rebuilds the file system for each row; otherwise modes and recorded calls from the previous
    // scope would show up in this one.
    SetUp();
    auto r = apply("/d", c.scope, modes_);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.count);
    for (const auto& [path, mode] : c.modes)
      EXPECT_EQ(fs_->mode(path), mode) << path;
    // Neither the link nor the folder it points to receives a mode.
    EXPECT_FALSE(fs_->mode("/d/link"));
    EXPECT_FALSE(fs_->mode("/outside"));
    EXPECT_EQ(fs_->count(FsOp::List) > 0, c.lists);
    // Stricter than checking modes: no recorded call of any kind may name the link.
    for (const FsCall& call : fs_->calls())
      EXPECT_NE(call.path, "/d/link");
  }
}

// The count is the number of items the scope covers, not the number of changes sent, so it matches
// ScopeTable even though nothing is altered.
TEST_F(Attributes, AnEmptyChangeCountsButSendsNothing) {
  for (auto [scope, count] : {std::pair{ApplyScope::Selected, 1u},
                              {ApplyScope::All, 4u},
                              {ApplyScope::FilesOnly, 3u},
                              {ApplyScope::FoldersOnly, 2u}}) {
    // The tree is shared by the four passes, so the call record is emptied to judge each one
    // alone.
    fs_->clear_calls();
    auto r = apply("/d", scope, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, count);
    EXPECT_EQ(fs_->count(FsOp::Chmod) + fs_->count(FsOp::Chown), 0u);
  }
}

// The missing group is handed on as absent, recorded as "gid=-", and not filled in with a value.
// On a plain file the All scope covers just that one item.
TEST_F(Attributes, OnlyAUserIdSendsAnAbsentGroup) {
  auto r = apply("/d/a", ApplyScope::All, {std::nullopt, std::nullopt, 1000, std::nullopt});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 1u);
  EXPECT_EQ(fs_->owner("/d/a"),
            (std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>{1000, {}}));
  EXPECT_EQ(paths_of(FsOp::Chown), std::vector<std::string>{"/d/a"});
  EXPECT_EQ(fs_->calls().back().other, "uid=1000 gid=-");
}

// Links met during a walk are skipped, but one chosen directly is an error, since changing it
// could reach through to /outside.
TEST_F(Attributes, ASelectedLinkIsRefusedSoItsTargetIsNeverChanged) {
  auto r = apply("/d/link", ApplyScope::Selected, modes_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Invalid);
  EXPECT_FALSE(fs_->mode("/outside"));
  EXPECT_EQ(fs_->count(FsOp::Chmod) + fs_->count(FsOp::Chown), 0u);
}

TEST_F(Attributes, MissingItemAndBackendRefusals) {
  auto missing = apply("/nothing", ApplyScope::All, modes_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreError::Kind::NotFound);

  auto plain = MemoryFs::make();  // keeps the interface's refusals
  plain->add_file("/f", "x");
  // Carries modes but no ids, so the refusal comes from the permission change.
  auto chmod = run(apply_attributes(*plain, "/f", ApplyScope::Selected, modes_));
  ASSERT_FALSE(chmod);
  EXPECT_EQ(chmod.error().message(), "protocol error: this connection cannot change permissions");
  // Carries ids but no modes, so no permission change is tried and the owner refusal is the one
  // that surfaces.
  auto chown = run(apply_attributes(*plain, "/f", ApplyScope::Selected, {std::nullopt, std::nullopt, 1, 2}));
  ASSERT_FALSE(chown);
  EXPECT_EQ(chown.error().message(), "protocol error: this connection cannot change owners");
}

// The folder is changed before its contents, and a failure further down does not roll it back.
TEST_F(Attributes, TheFirstFailureStopsTheWalk) {
  fs_->fail_path(FsOp::Chmod, "/d/b", CoreError::permission("no"));
  auto r = apply("/d", ApplyScope::All, modes_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Permission);
  EXPECT_EQ(fs_->mode("/d"), 0755u);  // changed before the failure, and stays so
}

TEST_F(Attributes, AListingThatPointsOutsideTheFolderIsRefused) {
  // A hostile listing naming an entry elsewhere must not send the walk there.
  fs_->on_list([](std::vector<Entry>& listed) { listed.front().path = "/outside"; });
  auto r = run(apply_attributes(*fs_, "/d", ApplyScope::All, modes_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Path);
  EXPECT_FALSE(fs_->mode("/outside"));
}

// Each scope survives a round trip through its snake_case text. An unknown word gets an error that
// lists the accepted ones.
TEST(ApplyScopeJson, FourTextsAndNothingElse) {
  for (ApplyScope s :
       {ApplyScope::Selected, ApplyScope::All, ApplyScope::FilesOnly, ApplyScope::FoldersOnly}) {
    auto back = json::read<ApplyScope>(json::write(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(json::write(ApplyScope::FilesOnly), "\"files_only\"");
  auto unknown = json::read<ApplyScope>("\"everything\"");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message().find("unknown variant `everything`, expected one of `selected`, `all`, "
                                           "`files_only`, `folders_only`"),
            std::string::npos)
      << unknown.error().message();
  // Only a bare string is accepted; an object keyed by a valid scope name is still refused.
  EXPECT_FALSE(json::read<ApplyScope>(R"({"all":1})"));
}

}  // namespace
}  // namespace zav::test
