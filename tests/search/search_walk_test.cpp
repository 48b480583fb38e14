// The search walk over the in-memory backend (filters, order, limits, cancel, hostile listings) and
// over this computer's disk (a link cycle).
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/fs/local/local_fs.hpp"
#include "core/json/json.hpp"
#include "core/search/search.hpp"
#include "tests/support/memory_fs.hpp"
#include "tests/support/task_runner.hpp"
#include "tests/support/test_env.hpp"

namespace zav {
namespace {

// Runs search_walk to its end, keeps the batches it hands over along with the final outcome, and
// compares both with what the folder tree should give. A test fills a file system, builds a
// SearchQuery and calls walk, which compiles the name pattern first and then stores batches as
// they arrive. Flattening them keeps that order, so tests that ask only which entries matched sort
// the names before comparing, while the order tests read each batch's current folder. The runner
// and the in-memory tree belong to the fixture, which gtest builds anew for each test, so no entry
// or planted failure carries over.
struct Walked {
  SearchOutcome outcome;
  std::vector<SearchBatch> batches;
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const SearchBatch& b : batches)
      for (const Entry& e : b.found)
        out.push_back(e.name);
    return out;
  }
};

class SearchWalkTest : public ::testing::Test {
 protected:
  Walked walk(RemoteFs& fs, std::string root, const SearchQuery& query, CancellationToken token = {},
              std::function<void(const SearchBatch&)> also = {}) {
    auto matcher = search_name_matcher(query.name);
    EXPECT_TRUE(matcher) << (matcher ? "" : matcher.error().message());
    Walked w;
    // The callback refers to locals of this function. That holds because run returns the outcome,
    // so the walk has ended before they go out of scope.
    std::function<void(SearchBatch)> on_batch = [&](SearchBatch b) {
      // The extra callback must see the batch before the next line moves its contents away. It
      // also runs inside the walk, so a test can act while the walk is still going.
      if (also) also(b);
      w.batches.push_back(std::move(b));
    };
    w.outcome = runner_.run(search_walk(fs, std::move(root), query, *matcher, token, on_batch));
    return w;
  }
  SearchQuery named(std::string name) {
    SearchQuery q;
    q.name = std::move(name);
    return q;
  }

  test::TaskRunner runner_;
  std::shared_ptr<test::MemoryFs> fs_ = test::MemoryFs::make();
};

TEST_F(SearchWalkTest, NamePatternsMatchAsTheUserMeansThem) {
  // Plain text matches anywhere in a name, whatever the case. With * or ? the pattern must cover
  // the whole name: "a?c" takes "ABC" but not "abcd". Brackets, parentheses, dots and backslashes
  // stand for themselves, so "*\*" asks for a backslash somewhere and does not escape the star.
  // Blanks around the text are dropped, and a blank pattern matches everything.
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> found;
  } cases[] = {
      {"report", {"Q3 Report.pdf", "notes.txt"}, {"Q3 Report.pdf"}},
      {"*.php", {"index.PHP", "index.php.bak"}, {"index.PHP"}},
      {"a?c", {"ABC", "abcd"}, {"ABC"}},
      {"[ab]", {"a", "x[ab]y"}, {"x[ab]y"}},
      {"(x", {"(x).txt", "x"}, {"(x).txt"}},
      {"a.c", {"abc", "a.c"}, {"a.c"}},
      {"  two words  ", {"two words.txt", "words"}, {"two words.txt"}},
      {"   ", {"one", "two"}, {"one", "two"}},
      {"*\\*", {"a\\b\\", "ab"}, {"a\\b\\"}},
  };
  for (const Case& c : cases) {
    // A new tree for each case, because files left from an earlier pattern could match a later
    // one.
    auto fs = test::MemoryFs::make();
    fs->add_dir("/r");
    for (const std::string& f : c.files)
      fs->add_file("/r/" + f, "x");
    Walked w = walk(*fs, "/r", named(c.name));
    auto names = w.names();
    // The expected lists are therefore written in byte order, not in the order of the walk.
    std::ranges::sort(names);
    EXPECT_EQ(names, c.found) << "pattern " << c.name;
  }
}

TEST_F(SearchWalkTest, AnInvalidExpressionIsRefusedWithTheCompilersWords) {
  // Every literal is escaped, so only text that is not UTF-8 can fail to compile.
  auto m = search_name_matcher("\xff\xfe");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind, CoreError::Kind::Invalid);
  // Only the start is fixed here; the compiler's own text after it may vary.
  EXPECT_TRUE(m.error().message().starts_with("invalid input: search pattern: ")) << m.error().message();
}

TEST_F(SearchWalkTest, SizeTimeAndKindFilters) {
  fs_->add_dir("/r/dir", 100);
  fs_->add_file("/r/small", "ab", 100);
  fs_->add_file("/r/big", std::string(5000, 'x'), 200);
  fs_->add_file("/r/untimed", "abc");
  fs_->add_symlink("/r/link", "/r/small");
  struct Case {
    std::string label;
    SearchQuery q;
    std::vector<std::string> found;
  };
  SearchQuery at_least_zero;
  // A bound of 0 is not the same as no bound: once a size filter is set, only files can pass it.
  at_least_zero.min_size = 0;
  SearchQuery max3;
  max3.max_size = 3;
  SearchQuery between;
  // "small" has exactly 2 bytes and "big" exactly 5000, so making either bound exclusive would
  // lose a name.
  between.min_size = 2;
  between.max_size = 5000;
  SearchQuery after150;
  after150.modified_after = 150;
  SearchQuery upto100;
  // "dir" and "small" both carry time 100, the bound itself. "untimed" has no time to compare and
  // fails a time filter in either direction.
  upto100.modified_before = 100;
  SearchQuery dirs;
  dirs.kind = EntryKind::Dir;
  SearchQuery links;
  links.kind = EntryKind::Symlink;
  Case cases[] = {
      {"min 0 leaves folders and links out", at_least_zero, {"big", "small", "untimed"}},
      {"max 3", max3, {"small", "untimed"}},
      {"both bounds inclusive", between, {"big", "small", "untimed"}},
      {"after, untimed left out", after150, {"big"}},
      {"before inclusive", upto100, {"dir", "small"}},
      {"folders", dirs, {"dir"}},
      {"links", links, {"link"}},
  };
  for (const Case& c : cases) {
    auto names = walk(*fs_, "/r", c.q).names();
    std::ranges::sort(names);
    EXPECT_EQ(names, c.found) << c.label;
  }
}

TEST_F(SearchWalkTest, DepthFirstInByteOrderWithABatchPerFolder) {
  for (std::string d : {"/r/B", "/r/a", "/r/C", "/r/B/x"})
    fs_->add_dir(d);
  // The pattern matches no entry, which shows that a folder without matches still sends its batch;
  // a caller can follow progress from these.
  Walked w = walk(*fs_, "/r", named("nothing-matches"));
  std::vector<std::string> visited;
  for (const SearchBatch& b : w.batches) {
    visited.push_back(b.current);
    EXPECT_TRUE(b.found.empty());
  }
  // Capitals sort before small letters in byte order, so C comes before a. B/x follows B at once
  // because a folder's subtree is finished before its next sibling.
  EXPECT_EQ(visited, (std::vector<std::string>{"/r", "/r/B", "/r/B/x", "/r/C", "/r/a"}));
  // The count runs across the whole walk and includes the root: one root, three children and B/x.
  EXPECT_EQ(w.batches.back().folders_scanned, 5u);
  EXPECT_EQ(w.outcome.end, SearchOutcome::End::Finished);
}

TEST_F(SearchWalkTest, HiddenAndSkippedFolders) {
  fs_->add_file("/r/.hidden/match.txt", "x");
  fs_->add_dir("/r/.match");
  fs_->add_file("/r/Node_Modules/match.txt", "x");
  fs_->add_file("/r/keep/match.txt", "x");
  // The name "match" would also fit the folder .match, so its absence below shows that hidden
  // entries are not even reported.
  SearchQuery q = named("match");
  // Written in small letters while the folder is Node_Modules: skipped names are compared without
  // regard to case.
  q.skip_dirs = {"node_modules"};
  Walked w = walk(*fs_, "/r", q);
  EXPECT_EQ(w.names(), (std::vector<std::string>{"match.txt"}));
  // The skip list stays in the query, so only the hidden entries are new. One match.txt comes from
  // .hidden and the other from keep.
  q.name = "";
  q.include_hidden = true;
  auto names = walk(*fs_, "/r", q).names();
  std::ranges::sort(names);
  // The skipped folder itself is still reported; nothing inside it is.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", ".match", "Node_Modules", "keep", "match.txt",
                                             "match.txt"}));
}

TEST_F(SearchWalkTest, StopsAtTheResultLimitAfterThatFoldersBatch) {
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 2000; ++i)
      fs_->add_file("/r/d" + std::to_string(d) + "/f" + std::to_string(i), "");
  Walked w = walk(*fs_, "/r", named("f"));
  // 6000 files match "f" and the folder names d0 to d2 do not. The first two folders give 4000, so
  // the limit has to fall inside d2 and cut its batch short.
  EXPECT_EQ(w.names().size(), kMaxSearchResults);
  EXPECT_EQ(w.batches.size(), 4u);  // the root, then d0, d1 and d2 (where the limit is reached)
  EXPECT_EQ(w.outcome.end, SearchOutcome::End::Finished);
}

TEST_F(SearchWalkTest, ACancelEndsTheWalkBetweenFolders) {
  for (std::string d : {"/r/a", "/r/b", "/r/c"})
    fs_->add_dir(d);
  CancellationToken token;
  // walk takes the token by value while the callback cancels the test's own, so this relies on
  // copies sharing one state. The cancel comes during the root's batch, and a, b and c are never
  // listed.
  Walked w = walk(*fs_, "/r", named(""), token, [&](const SearchBatch&) { token.cancel(); });
  EXPECT_EQ(w.batches.size(), 1u);
  EXPECT_EQ(w.outcome.end, SearchOutcome::End::Cancelled);
  EXPECT_TRUE(w.outcome.errors.empty());
}

TEST_F(SearchWalkTest, TheRootsListingErrorEndsTheWalkOthersAreCollected) {
  Walked missing = walk(*fs_, "/nowhere", named(""));
  // A root that cannot be listed sends no batch at all; the reason is in outcome.error, not in the
  // errors list.
  EXPECT_TRUE(missing.batches.empty());
  EXPECT_EQ(missing.outcome.end, SearchOutcome::End::Failed);
  ASSERT_TRUE(missing.outcome.error);

  fs_->add_dir("/r/bad");
  fs_->add_dir("/r/good");
  fs_->fail_path(test::FsOp::List, "/r/bad", CoreError::permission("no"));
  Walked w = walk(*fs_, "/r", named(""));
  EXPECT_EQ(w.outcome.end, SearchOutcome::End::Finished);
  EXPECT_EQ(w.outcome.errors, (std::vector<std::string>{"/r/bad: permission denied: no"}));
  // /r and /r/good each send a batch. The folder that failed leaves only its error line.
  EXPECT_EQ(w.batches.size(), 2u);
}

TEST_F(SearchWalkTest, AServerNamingFoldersOutsideOrTwiceIsNotFollowed) {
  fs_->add_dir("/r/sub");
  fs_->add_file("/outside/secret.txt", "x");
  // A server that answers a link as a folder pointing elsewhere, and the same folder twice.
  fs_->on_list([](std::vector<Entry>& entries) {
    Entry away;
    away.name = "away";
    away.path = "/outside";
    away.kind = EntryKind::Dir;
    Entry again;
    again.name = "sub";
    // The trailing slash makes this path differ as text from "/r/sub", so comparing raw strings
    // would visit the folder twice.
    again.path = "/r/sub/";
    again.kind = EntryKind::Dir;
    entries.push_back(away);
    entries.push_back(again);
  });
  // The pattern fits the file in /outside, so following "away" would show up as a found name as
  // well as a visited folder.
  Walked w = walk(*fs_, "/r", named("secret"));
  EXPECT_TRUE(w.names().empty());
  std::vector<std::string> visited;
  for (const SearchBatch& b : w.batches)
    visited.push_back(b.current);
  EXPECT_EQ(visited, (std::vector<std::string>{"/r", "/r/sub"}));
}

TEST_F(SearchWalkTest, ALinkCycleOnDiskEnds) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "a" / "b");
  std::ofstream(dir.path() / "a" / "b" / "file.txt") << "x";
  std::filesystem::create_directory_symlink(dir.path() / "a", dir.path() / "a" / "b" / "loop");
  // If links were entered, this one would lead the walk through the whole disk.
  std::filesystem::create_directory_symlink("/", dir.path() / "root-link");
  auto local = LocalFs::make();
  Walked w = walk(*local, dir.str(), named("file"));
  EXPECT_EQ(w.names(), (std::vector<std::string>{"file.txt"}));
  // The three batches are the temporary folder, a and a/b. Neither link is entered.
  EXPECT_EQ(w.batches.size(), 3u);
}

TEST_F(SearchWalkTest, TheQueryReadsWithDefaultsAndRefusesBadValues) {
  auto empty = json::read<SearchQuery>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, SearchQuery{});
  auto full = json::read<SearchQuery>(
      R"({"name":"x","min_size":1,"max_size":2,"modified_after":-5,"modified_before":9,"kind":"dir",)"
      R"("include_hidden":true,"skip_dirs":["a"]})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->kind, EntryKind::Dir);
  EXPECT_EQ(full->modified_after, -5);
  // An array fills the fields by position: name is "y", min_size is null and so stays unset,
  // max_size is 3.
  auto as_array = json::read<SearchQuery>(R"(["y",null,3])");
  ASSERT_TRUE(as_array);
  EXPECT_EQ(as_array->max_size, 3u);
  // Sizes must be whole and not negative; a bad value fails the whole read and is not rounded or
  // dropped. The times are signed, which is why -5 was accepted above.
  EXPECT_FALSE(json::read<SearchQuery>(R"({"min_size":-1})"));
  EXPECT_FALSE(json::read<SearchQuery>(R"({"min_size":1.5})"));
  EXPECT_FALSE(json::read<SearchQuery>(R"({"kind":"folder"})"));
  // Null counts as no kind filter, unlike an unknown word, which is refused.
  EXPECT_TRUE(json::read<SearchQuery>(R"({"kind":null})"));
}

}  // namespace
}  // namespace zav
