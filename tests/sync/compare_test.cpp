// The comparison walk over two in-memory trees: statuses per mode and tolerance, one-sided and
// mismatched entries, hidden and excluded names, roots, failures, and the byte order of the answer.
#include <gtest/gtest.h>

#include "core/sync/compare.hpp"
#include "tests/support/memory_fs.hpp"
#include "tests/support/task_runner.hpp"

namespace zav::test {
namespace {

using S = DiffStatus;

// Runs compare_trees over two in-memory file systems and checks the answer mostly as short text
// lines. Googletest builds a new fixture for each test, so both trees, their call counters and the
// cancellation token start fresh. A test fills left_ and right_, may plan a failure or alter a
// listing, then calls compare() and usually hands the result to summary(). FileStatus reuses the
// same fixture for a table of single file pairs, while the other tests look at the walk itself.
// Several tests also read the call counters, because how much is listed or downloaded is part of
// what they check.
class Compare : public ::testing::Test {
 protected:
  // The defaults tolerate a missing right root, so a test has to pass RightRoot::Required to get
  // the strict rule. The task is run to its end here, which lets the tests read the result as a
  // plain value.
  Result<std::vector<DiffItem>> compare(CompareOptions options = {}, RightRoot rule = RightRoot::MayBeMissing,
                                        std::string left_root = "/l", std::string right_root = "/r") {
    return runner_.run(compare_trees(left_, left_root, right_, right_root, options, cancel_, rule));
  }
  // "rel_path status" per item, in the answer's order.
  std::vector<std::string> summary(const Result<std::vector<DiffItem>>& items) {
    std::vector<std::string> out;
    // A failed walk becomes one "error ..." line, so a single comparison shows both the message
    // and that no items came with it.
    if (!items) {
      out.push_back("error " + items.error().message());
      return out;
    }
    for (const auto& i : *items)
      out.push_back(i.rel_path + " " + std::string(to_text(i.status)));
    return out;
  }

  TaskRunner runner_;
  // The two sides are separate file systems, so a planned failure or a call count on one never
  // affects the other.
  std::shared_ptr<MemoryFs> left_ = MemoryFs::make();
  std::shared_ptr<MemoryFs> right_ = MemoryFs::make();
  CancellationToken cancel_;
};

TEST_F(Compare, TwoEmptyFoldersGiveNothing) {
  left_->add_dir("/l");
  right_->add_dir("/r");
  auto items = compare();
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
}

TEST_F(Compare, ByteOrderWhateverTheListingOrder) {
  // These times match the 100 given to /r/a/b below, which is why that pair comes out as "same".
  for (const char* p : {"/l/b", "/l/a.txt", "/l/a/c", "/l/a/b"})
    left_->add_file(p, "x", 100);
  right_->add_dir("/r");
  right_->add_dir("/r/a");
  right_->add_file("/r/a/b", "x", 100);
  // A server that answers in reverse order changes nothing.
  left_->on_list([](std::vector<Entry>& e) { std::reverse(e.begin(), e.end()); });
  // A folder present on both sides is an item of its own, "a same", besides the entries found
  // inside it.
  EXPECT_EQ(summary(compare()), (std::vector<std::string>{"a same", "a.txt left_only", "a/b same",
                                                          "a/c left_only", "b left_only"}));
}

// Listing a folder's contents straight after the folder would give "a", "a/b", "a.txt". The
// expected order holds only if whole relative paths are compared.
TEST_F(Compare, DotSortsBeforeSlash) {
  left_->add_file("/l/a.txt", "1", 1);
  left_->add_file("/l/a/b", "1", 1);
  right_->add_file("/r/a.txt", "1", 1);
  right_->add_file("/r/a/b", "1", 1);
  // '.' (0x2e) is below '/' (0x2f): "a", "a.txt", "a/b".
  EXPECT_EQ(summary(compare()), (std::vector<std::string>{"a same", "a.txt same", "a/b same"}));
}

// One row describes the file "f" on both sides and the status it must get. A time of nullopt
// stands for a listing that reports none. The name ends up in the test's name, so it must be
// unique and made of letters, digits or underscores.
struct StatusCase {
  const char* name;
  CompareBy mode;
  std::int64_t tolerance;
  std::string left_content;
  std::optional<std::int64_t> left_time;
  std::string right_content;
  std::optional<std::int64_t> right_time;
  DiffStatus expected;
};

class FileStatus : public Compare, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(FileStatus, Table) {
  const auto& c = GetParam();
  left_->add_file("/l/f", c.left_content, c.left_time);
  right_->add_file("/r/f", c.right_content, c.right_time);
  CompareOptions o;
  // Only the mode and the tolerance vary; hidden and excluded names keep their defaults.
  o.compare_by = c.mode;
  o.tolerance_secs = c.tolerance;
  auto items = compare(o);
  ASSERT_TRUE(items) << items.error().message();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].status, c.expected) << to_text((*items)[0].status);
  // The comparison leaves the action at Skip even for a status such as LeftNewer; proposing an
  // action is a separate step.
  EXPECT_EQ((*items)[0].action, SyncAction::Skip);
}

constexpr std::int64_t kYear = 365 * 86400;
// With a tolerance of 2, times 1002 and 1000 count as equal, while 1003 and 1000 make the left
// newer. In SizeTime mode a larger gap decides even when sizes differ, so Different remains for
// unequal sizes whose times are close or unknown. In Size and Checksum mode the time matters only
// once the files are known to differ: a year apart is still Same for equal sizes, and unequal
// sizes at 10 and 11 give no newer side.
INSTANTIATE_TEST_SUITE_P(
    Modes, FileStatus,
    ::testing::Values(
        StatusCase{"TenSecondsNewerLeft", CompareBy::SizeTime, 2, "aa", 1010, "aa", 1000, S::LeftNewer},
        StatusCase{"TenSecondsNewerRight", CompareBy::SizeTime, 2, "aa", 1000, "aa", 1010, S::RightNewer},
        StatusCase{"ExactlyAtTolerance", CompareBy::SizeTime, 2, "aa", 1002, "aa", 1000, S::Same},
        StatusCase{"JustBeyondTolerance", CompareBy::SizeTime, 2, "aa", 1003, "aa", 1000, S::LeftNewer},
        StatusCase{"AtToleranceSizesDiffer", CompareBy::SizeTime, 2, "aaa", 1002, "aa", 1000, S::Different},
        StatusCase{"UnknownTimeEqualSizes", CompareBy::SizeTime, 2, "aa", std::nullopt, "aa", 5000, S::Same},
        StatusCase{"UnknownTimeSizesDiffer", CompareBy::SizeTime, 2, "a", 1, "aa", std::nullopt,
                   S::Different},
        StatusCase{"SizeAndTimeDifferReportsNewer", CompareBy::SizeTime, 2, "a", 1000, "aa", 2000,
                   S::RightNewer},
        StatusCase{"SizeModeYearApartSame", CompareBy::Size, 2, "aa", 0, "aa", kYear, S::Same},
        StatusCase{"SizeModeUnequalNewer", CompareBy::Size, 2, "aaa", kYear, "aa", 0, S::LeftNewer},
        StatusCase{"SizeModeUnequalNoVerdict", CompareBy::Size, 2, "aaa", 10, "aa", 11, S::Different},
        StatusCase{"ChecksumSameContentsAnyTime", CompareBy::Checksum, 2, "abc", 0, "abc", kYear, S::Same},
        StatusCase{"ChecksumDifferentContentsSameTime", CompareBy::Checksum, 2, "abc", 7, "abd", 7,
                   S::Different},
        StatusCase{"ChecksumDifferentContentsNewer", CompareBy::Checksum, 2, "abc", 7, "abd", 700,
                   S::RightNewer},
        StatusCase{"ChecksumSizesDiffer", CompareBy::Checksum, 2, "abcd", 7, "abd", 7, S::Different}),
    [](const auto& info) { return std::string(info.param.name); });

// "one" is three bytes on both sides and has to be read. "four" and "two" have four and three
// bytes, so their sizes already settle it. That leaves exactly one download per side.
TEST_F(Compare, ChecksumHashesOnlyEqualSizes) {
  left_->add_file("/l/same", "one", 1);
  right_->add_file("/r/same", "one", 1);
  left_->add_file("/l/longer", "four", 1);
  right_->add_file("/r/longer", "two", 1);
  CompareOptions o;
  o.compare_by = CompareBy::Checksum;
  ASSERT_TRUE(compare(o));
  EXPECT_EQ(left_->count(FsOp::Download), 1u);
  EXPECT_EQ(right_->count(FsOp::Download), 1u);
  // Other modes never read a byte.
  left_->clear_calls();
  // The default mode is SizeTime, which works from the listing alone.
  ASSERT_TRUE(compare());
  EXPECT_EQ(left_->count(FsOp::Download), 0u);
}

// The contents have equal sizes, otherwise no hash would be needed and neither planned failure
// would be met. Both downloads fail, and the left error is the one reported.
TEST_F(Compare, HashFailureFailsTheWalk) {
  left_->add_file("/l/f", "one", 1);
  right_->add_file("/r/f", "one", 1);
  left_->fail_next(FsOp::Download, CoreError::connection("left dropped"));
  right_->fail_next(FsOp::Download, CoreError::connection("right dropped"));
  CompareOptions o;
  o.compare_by = CompareBy::Checksum;
  EXPECT_EQ(summary(compare(o)), std::vector<std::string>{"error connection error: left dropped"});
}

TEST_F(Compare, TypeMismatchIsOneItemAndNotListed) {
  left_->add_file("/l/x", "file", 1);
  right_->add_file("/r/x/inner", "deep", 1);
  auto items = compare();
  EXPECT_EQ(summary(items), std::vector<std::string>{"x type_mismatch"});
  ASSERT_TRUE(items);
  EXPECT_FALSE((*items)[0].left->is_dir);
  EXPECT_TRUE((*items)[0].right->is_dir);
  // The folder facing a file must not be touched by any call, be it a listing or a lookup. Its
  // type is already known from the listing of /r.
  for (const auto& call : right_->calls())
    EXPECT_NE(call.path, "/r/x") << fs_op_name(call.op);
}

TEST_F(Compare, OneSidedFoldersAreSingleItems) {
  left_->add_file("/l/only/deep/f", "x", 1);
  right_->add_file("/r/theirs/g", "y", 1);
  auto items = compare();
  EXPECT_EQ(summary(items), (std::vector<std::string>{"only left_only", "theirs right_only"}));
  ASSERT_TRUE(items);
  EXPECT_TRUE((*items)[0].left->is_dir);
  // One listing per side means only the roots were read. The item "only" stands for its whole
  // subtree, so "only/deep" is never opened.
  EXPECT_EQ(left_->count(FsOp::List), 1u);
  EXPECT_EQ(right_->count(FsOp::List), 1u);
}

TEST_F(Compare, MissingRightRootIsEmpty) {
  left_->add_file("/l/a", "x", 1);
  left_->add_file("/l/d/b", "x", 1);
  EXPECT_EQ(summary(compare()), (std::vector<std::string>{"a left_only", "d left_only"}));
  // The absent root is noticed before any listing, so no List call goes to the right side.
  EXPECT_EQ(right_->count(FsOp::List), 0u);
  EXPECT_EQ(right_->kind("/r"), std::nullopt);  // never created
}

// Under the strict rule a missing root and a root that is a file give the same error, so callers
// cannot tell the two apart by the message.
TEST_F(Compare, RequiredRightRootMustBeAFolder) {
  left_->add_file("/l/a", "x", 1);
  EXPECT_EQ(summary(compare({}, RightRoot::Required)),
            std::vector<std::string>{"error not found: folder /r"});
  right_->add_file("/r", "a file");
  EXPECT_EQ(summary(compare({}, RightRoot::Required)),
            std::vector<std::string>{"error not found: folder /r"});
}

// The lenient rule used by default covers the right root only. A left root that is missing or is a
// file fails in any case.
TEST_F(Compare, LeftRootMustBeAFolder) {
  right_->add_dir("/r");
  EXPECT_EQ(summary(compare()), std::vector<std::string>{"error not found: folder /l"});
  left_->add_file("/l", "a file");
  EXPECT_EQ(summary(compare()), std::vector<std::string>{"error not found: folder /l"});
}

// Only a root known to be absent may count as empty. If a refused lookup were treated that way,
// everything on the left would appear as left_only.
TEST_F(Compare, RootStatFailureIsThatError) {
  left_->add_dir("/l");
  right_->add_dir("/r");
  right_->fail_next(FsOp::Stat, CoreError::permission("refused"));
  EXPECT_EQ(summary(compare()), std::vector<std::string>{"error permission denied: refused"});
}

// The roots are listed without trouble and "z" is already known when /r/a fails, yet the answer
// holds nothing but the error.
TEST_F(Compare, ListingFailureAtDepthGivesNoPartialList) {
  left_->add_file("/l/a/f", "x", 1);
  left_->add_file("/l/z", "x", 1);
  right_->add_file("/r/a/f", "x", 1);
  right_->fail_path(FsOp::List, "/r/a", CoreError::connection("gone"));
  EXPECT_EQ(summary(compare()), std::vector<std::string>{"error connection error: gone"});
}

TEST_F(Compare, HiddenOnlyWhenAsked) {
  left_->add_file("/l/.secret", "x", 1);
  left_->add_file("/l/plain", "x", 1);
  right_->add_dir("/r");
  EXPECT_EQ(summary(compare()), std::vector<std::string>{"plain left_only"});
  CompareOptions o;
  o.include_hidden = true;
  EXPECT_EQ(summary(compare(o)), (std::vector<std::string>{".secret left_only", "plain left_only"}));
}

TEST_F(Compare, ExcludesMatchNamesAtAnyDepthInAnyCase) {
  left_->add_file("/l/keep.txt", "x", 1);
  left_->add_file("/l/photo.jpg", "x", 1);
  left_->add_file("/l/sub/other.JPG", "x", 1);
  left_->add_file("/l/sub/node_modules/x", "x", 1);
  left_->add_file("/l/node_modules/y", "x", 1);
  right_->add_file("/r/sub/keep", "x", 1);
  CompareOptions o;
  // Patterns are trimmed and the blank one is dropped. "node_modules" removes the folder with
  // everything in it, at the root and inside "sub".
  o.exclude = {"  *.JPG ", "", "node_modules"};
  EXPECT_EQ(summary(compare(o)),
            (std::vector<std::string>{"keep.txt left_only", "sub same", "sub/keep right_only"}));
}

TEST_F(Compare, LinksAndUnusableNamesAreLeftOut) {
  left_->add_file("/l/real", "x", 1);
  left_->add_symlink("/l/link", "/l/real");
  right_->add_dir("/r");
  // The hook adds names that a broken server might send. Joined to the parent path they would lead
  // outside the folder, skip a level or name the folder itself.
  right_->on_list([](std::vector<Entry>& entries) {
    for (const char* name : {"..", "a/b", ""}) {
      Entry e;
      e.name = name;
      e.path = std::string("/r/") + name;
      entries.push_back(e);
    }
  });
  EXPECT_EQ(summary(compare()), std::vector<std::string>{"real left_only"});
}

// 'E' (0x45) is below 'e' (0x65), so "README" comes first.
TEST_F(Compare, NamesDifferingInCaseAreTwoNames) {
  left_->add_file("/l/Readme", "x", 1);
  right_->add_file("/r/README", "x", 1);
  EXPECT_EQ(summary(compare()), (std::vector<std::string>{"README right_only", "Readme left_only"}));
}

TEST_F(Compare, SidesCarryWhatWasListed) {
  left_->add_file("/l/f", "12345", 1700000000);
  right_->add_file("/r/f", "12", std::nullopt);
  auto items = compare();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].left, (Side{false, 5, 1700000000}));
  // An unknown time stays unset rather than becoming 0, which would be a real date.
  EXPECT_EQ((*items)[0].right, (Side{false, 2, std::nullopt}));
}

TEST_F(Compare, ManyFoldersListedAtOnceGiveTheSortedAnswer) {
  std::vector<std::string> expected;
  for (int d = 0; d < 30; ++d) {
    const std::string dir = "d" + std::to_string(d);
    expected.push_back(dir + " same");
    for (int f = 0; f < 3; ++f) {
      const std::string rel = dir + "/sub/f" + std::to_string(f);
      left_->add_file("/l/" + rel, "x", 1);
      // The third file has one byte on the left and two on the right with equal times, which makes
      // it "different" rather than newer.
      right_->add_file("/r/" + rel, f == 2 ? "yy" : "x", 1);
    }
    expected.push_back(dir + "/sub same");
    expected.push_back(dir + "/sub/f0 same");
    expected.push_back(dir + "/sub/f1 same");
    expected.push_back(dir + "/sub/f2 different");
  }
  // Numeric order would be wrong here: '/' (0x2f) is below '0' (0x30), so "d1/sub" comes before
  // "d10", and "d10" before "d2".
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(summary(compare()), expected);
  // The root, 30 "d" folders and 30 "sub" folders make 61.
  EXPECT_EQ(left_->count(FsOp::List), 61u);  // each folder once
  // One failing folder among many replaces the whole answer, however many others were listed.
  right_->fail_path(FsOp::List, "/r/d17/sub", CoreError::connection("gone"));
  EXPECT_EQ(summary(compare()), std::vector<std::string>{"error connection error: gone"});
}

TEST_F(Compare, CancelledBeforeTheFirstFolder) {
  left_->add_dir("/l");
  right_->add_dir("/r");
  // Both roots exist, so the failure can only come from the token, which is set before the walk
  // starts.
  cancel_.cancel();
  auto items = compare();
  ASSERT_FALSE(items);
  EXPECT_TRUE(items.error().is(CoreError::Kind::Cancelled));
}

}  // namespace
}  // namespace zav::test
