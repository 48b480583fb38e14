// The page's generated command types: the committed ui/src/generated/commands.ts must be what the
// generator writes for the current table, so the page's tools and its type check never see a
// stale copy. The build rewrites the file in the working tree, so the test reads the copy in git's
// index (what a commit would hold).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "desktop/commands/page_types_text.hpp"

namespace {

// The output of a command line of our own paths, or nullopt when it fails.
std::optional<std::string> output_of(const std::string& command_line) {
  FILE* pipe = ::popen(command_line.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

TEST(PageTypes, TheCommittedFileIsCurrent) {
  const std::string source = ZAV_SOURCE_DIR;
  if (!std::filesystem::exists(source + "/.git")) GTEST_SKIP() << "not a git checkout";
  const auto committed = output_of("git -C '" + source + "' show :ui/src/generated/commands.ts 2>/dev/null");
  ASSERT_TRUE(committed) << "ui/src/generated/commands.ts is not in git: add the file the build wrote";
  const auto current = zav::desktop::page_types_text();
  ASSERT_TRUE(current) << current.error().message();
  EXPECT_EQ(*committed, *current)
      << "ui/src/generated/commands.ts is stale: build, then add the file the build wrote";
}

}  // namespace
