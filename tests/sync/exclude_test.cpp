// Leave-out patterns: only "*" and "?" are wildcards, every other character is literal, letter
// case is ignored, and blank or unusable patterns are dropped.
#include <gtest/gtest.h>

#include "core/sync/exclude.hpp"

namespace zav::test {
namespace {

TEST(ExcludeGlob, Expression) {
  EXPECT_EQ(exclude_glob_to_regex("*.tmp"), "(?i)^.*\\.tmp$");
  EXPECT_EQ(exclude_glob_to_regex("a?b"), "(?i)^a.b$");
  EXPECT_EQ(exclude_glob_to_regex("(x)[y]+$"), "(?i)^\\(x\\)\\[y\\]\\+\\$$");
}

TEST(ExcludeGlob, LiteralsStayLiteral) {
  const std::vector<std::string> patterns{"a.b", "(x)+", "[ab]", "back\\slash", "\\Equote", "*.ZAVPART"};
  ExcludeList list(patterns);
  EXPECT_EQ(list.size(), patterns.size());
  EXPECT_TRUE(list.excludes("a.b"));
  EXPECT_FALSE(list.excludes("aXb"));  // "." is no wildcard
  EXPECT_TRUE(list.excludes("(x)+"));
  EXPECT_FALSE(list.excludes("xx"));
  EXPECT_TRUE(list.excludes("[ab]"));
  EXPECT_FALSE(list.excludes("a"));
  EXPECT_TRUE(list.excludes("back\\slash"));
  EXPECT_TRUE(list.excludes("\\Equote"));
  EXPECT_TRUE(list.excludes("movie.mp4.zavpart"));
  EXPECT_FALSE(list.excludes("zavpart"));
}

TEST(ExcludeGlob, WholeNameOnlyAndAnyCase) {
  const std::vector<std::string> patterns{"  *.JPG ", "", "   ", "Thumbs.db", "data?"};
  ExcludeList list(patterns);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_TRUE(list.excludes("photo.jpg"));
  EXPECT_TRUE(list.excludes("PHOTO.Jpg"));
  EXPECT_FALSE(list.excludes("photo.jpg.txt"));
  EXPECT_TRUE(list.excludes("thumbs.DB"));
  EXPECT_FALSE(list.excludes("old Thumbs.db"));
  EXPECT_TRUE(list.excludes("data1"));
  EXPECT_FALSE(list.excludes("data"));
  EXPECT_FALSE(list.excludes("data12"));
  EXPECT_TRUE(list.excludes("dataé"));  // "?" is one character, not one byte
}

TEST(ExcludeGlob, UnusablePatternIsDropped) {
  const std::vector<std::string> patterns{"bad\xff", "ok"};
  ExcludeList list(patterns);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(list.excludes("OK"));
  EXPECT_FALSE(list.excludes("name\xfe"));  // an invalid name matches nothing, it does not fail
}

}  // namespace
}  // namespace zav::test
