// Shared-folder path rules on real folders, with links that lead out of a share.
#include "core/fs/ops/share.hpp"
#include "tests/support/test_env.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace zav::test {
namespace {

namespace stdfs = std::filesystem;

// Builds a real folder tree, because the rules depend on where links on disk lead. "photos" is
// writable, "docs" is read-only, and "gone" is configured but has no folder behind it. "secret"
// lies beside them and is not in the list, so reaching it through any share path counts as
// leaving.
class Shares : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(dir_.path() / "photos/2024");
    stdfs::create_directories(dir_.path() / "docs");
    stdfs::create_directories(dir_.path() / "secret");
    std::ofstream(dir_.path() / "photos/a.jpg") << "jpg";
    std::ofstream(dir_.path() / "secret/key") << "do not read";
    // Three links for three outcomes: "escape" leads to an existing folder outside, "dangling" to
    // an outside name that doesn't exist yet, and "inside" to a folder within the same share. The
    // first two must be refused and the third allowed.
    stdfs::create_directory_symlink(dir_.path() / "secret", dir_.path() / "photos/escape");
    stdfs::create_symlink(dir_.path() / "secret/new", dir_.path() / "photos/dangling");
    stdfs::create_directory_symlink(dir_.path() / "photos/2024", dir_.path() / "photos/inside");
    folders_ = {{"photos", (dir_.path() / "photos").string(), false},
                {"docs", (dir_.path() / "docs").string(), true},
                {"gone", (dir_.path() / "nothing-here").string(), false}};
  }
  std::string local(std::string_view rest) const { return (dir_.path() / rest).string(); }

  TempDir dir_;
  std::vector<SharedFolder> folders_;
};

TEST_F(Shares, ResolveTable) {
  struct Case {
    std::string path;
    std::string local;  // the local path, "" for the list
    bool share_root;
  };
  // Repeated and trailing slashes are dropped, and names that don't exist yet still resolve, so
  // new files can be made. An allowed link stays as written: /photos/inside/x gives
  // photos/inside/x and not photos/2024/x.
  for (const Case& c :
       {Case{"/", "", false}, Case{"//", "", false}, Case{"/photos", local("photos"), true},
        Case{"/photos/", local("photos"), true}, Case{"/photos/a.jpg", local("photos/a.jpg"), false},
        Case{"//photos//a.jpg", local("photos/a.jpg"), false},
        Case{"/photos/new/deeper/file", local("photos/new/deeper/file"), false},
        Case{"/photos/inside/x", local("photos/inside/x"), false}}) {
    auto r = resolve_share_path(folders_, c.path);
    ASSERT_TRUE(r) << c.path << ": " << r.error().message();
    EXPECT_EQ(r->is_list, c.local.empty()) << c.path;
    // For the list itself only is_list is checked; the other fields are compared just for paths
    // inside a share.
    if (c.local.empty()) continue;
    EXPECT_EQ(r->local_path, c.local) << c.path;
    EXPECT_EQ(r->is_share_root, c.share_root) << c.path;
    EXPECT_EQ(r->folder.name, "photos");
  }
}

TEST_F(Shares, RefusalTable) {
  struct Case {
    std::string path;
    CoreError::Kind kind;
    std::string message;
  };
  const std::string leaves = "that path leaves the shared folders";
  // A "." part is refused even though /photos/./a.jpg would stay inside. The path with the NUL
  // needs its length of 11 spelled out, as a plain literal would end at "/photos/a" and lose the
  // byte under test. Names behind "escape" are refused whether or not they exist, and share names
  // are matched by case, so "Photos" is not found.
  const Case cases[] = {
      {"", CoreError::Kind::Path, "paths start with /"},
      {"photos/a.jpg", CoreError::Kind::Path, "paths start with /"},
      {"/photos/../secret/key", CoreError::Kind::Permission, leaves},
      {"/photos/./a.jpg", CoreError::Kind::Permission, leaves},
      {"/photos/c:a", CoreError::Kind::Permission, leaves},
      {"/photos/a\\b", CoreError::Kind::Permission, leaves},
      {std::string("/photos/a\0b", 11), CoreError::Kind::Permission, leaves},
      {"/photos/escape", CoreError::Kind::Permission, leaves},
      {"/photos/escape/key", CoreError::Kind::Permission, leaves},
      {"/photos/escape/new-file", CoreError::Kind::Permission, leaves},
      {"/photos/dangling", CoreError::Kind::Permission, leaves},
      {"/music/x", CoreError::Kind::NotFound, "no shared folder called music"},
      {"/Photos/a.jpg", CoreError::Kind::NotFound, "no shared folder called Photos"},
  };
  for (const Case& c : cases) {
    auto r = resolve_share_path(folders_, c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path;
    // Looks for the text within the message, so wording that the error kind adds around it doesn't
    // matter.
    EXPECT_NE(r.error().message().find(c.message), std::string::npos)
        << c.path << ": " << r.error().message();
  }
  // A shared folder that no longer exists: every path inside it names the configured path.
  for (std::string p : {"/gone", "/gone/x", "/gone/x/y"}) {
    auto gone = resolve_share_path(folders_, p);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, CoreError::Kind::NotFound);
    // The message carries the folder's local path, not the path that was asked for, so /gone/x/y
    // and /gone give the same text.
    EXPECT_NE(gone.error().message().find("the shared folder " + local("nothing-here") +
                                          " is missing on this computer"),
              std::string::npos)
        << gone.error().message();
  }
}

TEST_F(Shares, WritableTable) {
  struct Case {
    std::string path;
    std::string error;  // empty: writable
  };
  // The last row shows that the write check also applies the rules for resolving a path: a link
  // leading out is refused here with the same message.
  for (const Case& c :
       {Case{"/", "the list of shared folders cannot be changed from here"},
        Case{"/docs/new.txt", "docs is shared read-only"},
        Case{"/docs", "docs is shared read-only"},  // read-only comes before the root test
        Case{"/photos", "a shared folder itself cannot be changed from here; work inside it"},
        Case{"/photos/new.txt", ""}, Case{"/photos/escape/x", "that path leaves the shared folders"}}) {
    auto r = check_share_writable(folders_, c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.path << ": " << r.error().message();
      // The expected path is fixed because just one row is writable; a further writable row would
      // need its own.
      EXPECT_EQ(*r, local("photos/new.txt"));
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().kind, CoreError::Kind::Permission) << c.path;
      EXPECT_NE(r.error().message().find(c.error), std::string::npos)
          << c.path << ": " << r.error().message();
    }
  }
  EXPECT_EQ(check_inside_share().message(),
            CoreError::permission("choose a file inside a shared folder").message());
}

// A resolved path holds only for the moment of the check, so the open has to enforce the boundary
// itself. "later" doesn't exist at first, which is why resolving /photos/later/key succeeds.
TEST_F(Shares, OpeningStaysBeneathTheShareEvenWhenALinkAppearsAfterTheCheck) {
  auto target = resolve_share_path(folders_, "/photos/later/key");
  ASSERT_TRUE(target) << target.error().message();
  // After the check, "later" becomes a link to the secret folder.
  stdfs::create_directory_symlink(dir_.path() / "secret", dir_.path() / "photos/later");
  // secret/key exists and the link now leads to it, so an ordinary open of the local path would
  // succeed. The Permission error therefore has to come from open_in_share.
  auto opened = open_in_share(*target, O_RDONLY);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, CoreError::Kind::Permission);

  auto fine = resolve_share_path(folders_, "/photos/a.jpg");
  ASSERT_TRUE(fine);
  auto fd = open_in_share(*fine, O_RDONLY);
  ASSERT_TRUE(fd) << fd.error().message();
  // Zeroed and longer than the 3 bytes expected, so the text is terminated when a string is made
  // from it.
  char buf[8] = {};
  EXPECT_EQ(::read(fd->get(), buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf), "jpg");

  auto created = resolve_share_path(folders_, "/photos/2024/new.txt");
  ASSERT_TRUE(created);
  // O_CREAT makes the mode argument necessary, and O_EXCL means success proves that this call made
  // the file.
  auto wfd = open_in_share(*created, O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(wfd) << wfd.error().message();
  EXPECT_TRUE(stdfs::exists(dir_.path() / "photos/2024/new.txt"));
}

}  // namespace
}  // namespace zav::test
