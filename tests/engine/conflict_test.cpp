/*
 * Checks how a clash between a source and an existing destination is settled, first as a plain
 * decision on two entries and then as a search for a free name. The decision tests need no file
 * system: a policy and two entries go in, and a kind, a reason or the held sizes and times come
 * out. The search tests put entries in an in-memory file system and run the coroutine to its end,
 * relying on the numbering that the candidate test pins down.
 */
#include "core/engine/conflict.hpp"

#include "tests/support/memory_fs.hpp"
#include "tests/support/task_runner.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zav {
namespace {

using Kind = ConflictDecision::Kind;

// Name and path are the same for source and destination, so only size and time can sway a
// decision. Passing nullopt stands for a side whose time is unknown.
Entry file(std::uint64_t size, std::optional<std::int64_t> modified) {
  Entry e;
  e.name = "f";
  e.path = "/f";
  e.size = size;
  e.modified = modified;
  return e;
}

TEST(ConflictTest, EachPolicyDecides) {
  struct Case {
    ConflictPolicy policy;
    Entry source, dest;
    Kind kind;
    std::string reason;
  };
  // The first three rows use one pair, a source that is older and of another size, so their
  // different answers come from the policy alone.
  const std::vector<Case> cases = {
      {ConflictPolicy::Overwrite, file(1, 10), file(2, 20), Kind::Replace, ""},
      {ConflictPolicy::Skip, file(1, 10), file(2, 20), Kind::Skip, "destination exists"},
      {ConflictPolicy::Rename, file(1, 10), file(2, 20), Kind::Rename, ""},
      // overwrite_if_newer: equal time and size is up to date
      {ConflictPolicy::OverwriteIfNewer, file(5, 100), file(5, 100), Kind::Skip, "destination is up to date"},
      // one second newer
      {ConflictPolicy::OverwriteIfNewer, file(5, 101), file(5, 100), Kind::Replace, ""},
      // the destination's server reports no time
      {ConflictPolicy::OverwriteIfNewer, file(5, 100), file(5, std::nullopt), Kind::Replace, ""},
      // the source has no time
      {ConflictPolicy::OverwriteIfNewer, file(5, std::nullopt), file(5, 100), Kind::Replace, ""},
      // equal times, different sizes
      {ConflictPolicy::OverwriteIfNewer, file(6, 100), file(5, 100), Kind::Replace, ""},
      // older source of another size is still transferred
      {ConflictPolicy::OverwriteIfNewer, file(6, 50), file(5, 100), Kind::Replace, ""},
      // older source, same size: up to date
      {ConflictPolicy::OverwriteIfNewer, file(5, 50), file(5, 100), Kind::Skip, "destination is up to date"},
  };
  for (const auto& c : cases) {
    const ConflictDecision d = decide_conflict(c.policy, c.source, c.dest);
    EXPECT_EQ(d.kind, c.kind) << to_text(c.policy) << " " << c.source.size;
    EXPECT_EQ(d.reason, c.reason) << to_text(c.policy);
  }
}

TEST(ConflictTest, AskHoldsWithBothSizesAndTimes) {
  const ConflictDecision d =
      decide_conflict(ConflictPolicy::Ask, file(10, 1700000000), file(20, std::nullopt));
  EXPECT_EQ(d.kind, Kind::Hold);
  // The missing destination time must stay nullopt in the held info; a 0 would read as a real
  // date.
  EXPECT_EQ(d.info, (ConflictInfo{10, 1700000000, 20, std::nullopt}));
}

TEST(ConflictTest, RenameCandidates) {
  struct Case {
    std::string name;
    int n;
    std::string candidate;
  };
  // The number goes before the last dot, so "archive.tar.gz" keeps only ".gz" behind it. A dot at
  // the very start begins no extension, while one at the very end does: "a." gives "a (3).".
  const std::vector<Case> cases = {
      {"report.pdf", 1, "report (1).pdf"},
      {"report.pdf", 2, "report (2).pdf"},
      {"archive.tar.gz", 1, "archive.tar (1).gz"},
      {".bashrc", 1, ".bashrc (1)"},
      {"README", 1, "README (1)"},
      {"a.", 3, "a (3)."},
      {"x.y", 9999, "x (9999).y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rename_candidate(c.name, c.n), c.candidate) << c.name;
}

class FreeNameTest : public ::testing::Test {
 protected:
  test::TaskRunner tasks;
  std::shared_ptr<test::MemoryFs> fs = test::MemoryFs::make();
};

TEST_F(FreeNameTest, TakenCandidatesAreSkippedWhateverTheirKind) {
  fs->add_file("/docs/report.pdf", "x");
  EXPECT_EQ(tasks.run(find_free_name(*fs, "/docs/report.pdf")), Result<std::string>("/docs/report (1).pdf"));
  fs->add_file("/docs/report (1).pdf", "y");
  fs->add_dir("/docs/report (2).pdf");
  fs->add_symlink("/docs/report (3).pdf", "/elsewhere");
  EXPECT_EQ(tasks.run(find_free_name(*fs, "/docs/report.pdf")), Result<std::string>("/docs/report (4).pdf"));
}

TEST_F(FreeNameTest, AStatFailureEndsTheSearch) {
  fs->add_file("/a.txt", "x");
  // Nothing exists at "/a (1).txt", yet its stat fails. The search must pass that error on, as
  // taking it for a free name could overwrite a file it was unable to see.
  fs->fail_path(test::FsOp::Stat, "/a (1).txt", CoreError::permission("/a (1).txt"));
  auto r = tasks.run(find_free_name(*fs, "/a.txt"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::permission("/a (1).txt"));
}

TEST_F(FreeNameTest, AllCandidatesTakenFails) {
  fs->add_file("/n", "x");
  // The bound is inclusive: leaving out the last number would leave one name free and the search
  // would succeed. The whole path can be passed here because "/n" has no dot, giving "/n (1)" and
  // so on.
  for (int n = 1; n <= kMaxRenameCandidates; ++n)
    fs->add_file(rename_candidate("/n", n), "");
  auto r = tasks.run(find_free_name(*fs, "/n"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "invalid path: could not find a free file name");
}

}  // namespace
}  // namespace zav
