// Path helpers: the tables of remote path forms, entry-name checks and Base64.
#include <gtest/gtest.h>

#include "core/paths.hpp"

namespace zav {
namespace {

struct Pair {
  std::string_view input;
  std::string_view expected;
};

TEST(Paths, NormalizeRemotePath) {
  const Pair cases[] = {
      {"", "/"},          {"a/b", "/a/b"},        {"/a/./b/", "/a/b"},
      {"//a//b", "/a/b"}, {"/a/../b", "/b"},      {"/../../x", "/x"},
      {"/", "/"},         {"/a/..", "/"},         {"..", "/"},
      {"a\\b", "/a\\b"},  {"/a/b/../../..", "/"}, {"/.../x", "/.../x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto got = normalize_remote_path(c.input);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
    EXPECT_TRUE(*got == "/" || got->back() != '/');
  }
  const auto nul = normalize_remote_path(std::string_view("/a\0b", 4));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(error_display(nul.error()), "invalid path: path contains a NUL byte");
  // U+FFFD stands for bytes a listing could not show: such a path could name another file.
  const auto lossy = normalize_remote_path("/d/caf\xef\xbf\xbd.txt");
  ASSERT_FALSE(lossy.has_value());
  EXPECT_EQ(
      error_display(lossy.error()),
      "invalid path: /d/caf\xef\xbf\xbd.txt holds a name that is not valid UTF-8 text (shown with U+FFFD) "
      "and can't be used here");
  EXPECT_FALSE(require_absolute_path("/d/caf\xef\xbf\xbd.txt").has_value());
  EXPECT_FALSE(normalize_remote_path("/d/caf\xe9.txt").has_value());
  EXPECT_TRUE(normalize_remote_path("/d/caf\xc3\xa9.txt").has_value());
}

TEST(Paths, RemoteParent) {
  const Pair cases[] = {
      {"/a/b", "/a"}, {"/a/b/", "/a"},  {"/a", "/"}, {"/", "/"},   {"a/b", "a"},
      {"a", "/"},     {"/a//b", "/a/"}, {"", "/"},   {"///", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(remote_parent(c.input), c.expected);
  }
  EXPECT_EQ(remote_parent(remote_parent("/")), "/");
}

TEST(Paths, FileNameOf) {
  const Pair cases[] = {
      {"/a/b/", "b"},
      {"name", "name"},
      {"/", ""},
      {"", ""},
      {"/dir/file.txt", "file.txt"},
      // A backslash is part of a Linux name, not a separator.
      {"/dir/a\\b.txt", "a\\b.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(file_name_of(c.input), c.expected);
  }
}

TEST(Paths, RelativeToBase) {
  struct Case {
    std::string_view base, path;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/a/b", "/a/b/c/d", "c/d"},
      {"/a/b", "/a/b", std::nullopt},
      {"/a/b", "/a/b/", std::nullopt},
      {"/a/b", "/a/bc/d", std::nullopt},
      {"/a/b", "/x/y", std::nullopt},
      {"", "/a/b", "a/b"},
      {"", "/", ""},
      {"/a/b", "/a/b//c", "c"},
      {"/a/b", "/a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " | " + std::string(c.path));
    EXPECT_EQ(relative_to_base(c.base, c.path), c.expected);
  }
}

TEST(Paths, CheckEntryName) {
  struct Case {
    std::string_view name;
    std::string_view message;  // empty: accepted
  };
  const Case cases[] = {
      {"file.txt", ""},
      {"...", ""},
      {"a:b", ""},   // fine for a Linux file name
      {"a\\b", ""},  // likewise
      {"", R"(invalid path: unsafe entry name "")"},
      {".", R"(invalid path: unsafe entry name ".")"},
      {"..", R"(invalid path: unsafe entry name "..")"},
      {"a/b", R"(invalid path: entry name contains a separator: "a/b")"},
      {"a:/b", R"(invalid path: entry name contains a separator: "a:/b")"},
      {std::string_view("a\0b", 3), R"(invalid path: entry name contains a separator: "a\0b")"},
      {"q\"\t/\x01", R"(invalid path: entry name contains a separator: "q\"\t/\u{1}")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status s = check_entry_name(c.name);
    if (c.message.empty()) {
      EXPECT_TRUE(s.has_value());
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().kind, CoreError::Kind::Path);
      EXPECT_EQ(error_display(s.error()), c.message);
    }
  }
}

TEST(Paths, Base64) {
  const Pair cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"},
                        {"user:p\xffss", "dXNlcjpw/3Nz"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(base64_encode(c.input), c.expected);
  }
  // Longer than one internal slice: the pieces join without padding in between.
  const std::string big(3 * (1 << 20) + 1, 'a');
  const std::string out = base64_encode(big);
  EXPECT_EQ(out.size(), 4 * ((big.size() + 2) / 3));
  EXPECT_EQ(out.find('='), out.size() - 2);
}

TEST(Paths, UnixNowIsTheSystemClockInSeconds) {
  const auto before =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const auto now = unix_now();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 1);
}

}  // namespace
}  // namespace zav

namespace zav {
namespace {

TEST(Paths, RequireAbsolutePathByPosixRules) {
  for (std::string_view ok : {"/", "/home/u/f.txt", "//server/share", "/ leading space"})
    EXPECT_TRUE(require_absolute_path(ok)) << ok;
  for (std::string_view relative : {"", "f.txt", "./f", "C:\\Users\\u", "~/f"}) {
    auto checked = require_absolute_path(relative);
    ASSERT_FALSE(checked) << relative;
    EXPECT_EQ(checked.error().message(),
              "invalid path: " + std::string(relative) + " is not an absolute path");
    EXPECT_EQ(command_error_from(checked.error()).code, "PATH_INVALID");
    EXPECT_FALSE(command_error_from(checked.error()).retryable);
  }
}

}  // namespace
}  // namespace zav
