// compare_folders and sync_folders as the page calls them, between a folder of this computer and a
// real SFTP, FTP or WebDAV site: every kind of difference with its proposed action, the refusals
// (empty or relative folders, a missing source of a mirror, unusable item paths), deletions that
// look again first and keep versions where the site does, and the copies left in the queue.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/json/escape.hpp"
#include "core/json/json.hpp"
#include "core/sync/diff_item.hpp"
#include "desktop/commands/sync.hpp"
#include "tests/commands/site_peers.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

// Drives the two commands through their JSON calls and checks the reply, the files on disk, the
// stored jobs and the log. A typical test saves the site, writes both sides, reads the comparison
// through items_of() and sends those items back with sync(). Deletions have happened by the time
// the reply arrives, while copies are only found as queued jobs. The SyncCommands tests are
// parameterised by kind of site; LocalSync covers two folders of this computer with a fixture of
// its own. Refusals are mostly checked by their error code, which code_of cuts out of the reply.
std::string code_of(const webview::Reply& r) {
  auto p = r.json.find(R"("code":")");
  // The searched text is 8 characters long, so p + 8 is where the code starts. A reply without a
  // code is returned whole, which makes a failed expectation show what came instead.
  return p == std::string::npos ? r.json : r.json.substr(p + 8, r.json.find('"', p + 8) - p - 8);
}

// Sets access and modification time to the same whole second, and on a link sets the link's own
// time. A failed ASSERT leaves only this helper; the calling test goes on.
void set_time(const std::string& path, std::int64_t t) {
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The two times lie 126230400 seconds apart, far beyond the 61 second tolerance used below.
constexpr std::int64_t kOld = 1577836800;  // 2020-01-01
constexpr std::int64_t kNew = 1704067200;  // 2024-01-01

class SyncCommands : public SiteCommandTest {
 protected:
  void SetUp() override { use_engine(); }

  // Stores the profile and marks the server's host key as trusted, both before any command
  // connects. Tests that expect old versions to be kept pass a number of days above 0.
  std::string save_site(std::uint32_t keep_days = 0, const std::string& id = "s") {
    Profile p = peer_.profile(id, sshd().port(), *keyring_);
    p.keep_deleted_days = keep_days;
    EXPECT_TRUE(state_->store->save_profile(p, 1));
    EXPECT_TRUE(state_->store->trust_host_key(
        {"127.0.0.1", sshd().port(), "ssh-ed25519", sshd().fingerprint("ssh-ed25519"), 1}));
    return id;
  }
  // Without an argument this is the left root itself.
  std::string local(const std::string& rel = "") const {
    return rel.empty() ? local_.str() : (local_.path() / rel).string();
  }
  // Builds the JSON of one endpoint. No site gives a null profile, which means this computer. The
  // path is quoted by the JSON code, so blanks or backslashes in it reach the command unchanged.
  static std::string side(const std::optional<std::string>& site, const std::string& path) {
    return R"({"profile_id":)" + (site ? json::quoted(*site) : std::string("null")) + R"(,"path":)" +
           json::quoted(path) + "}";
  }
  std::string left() const { return side(std::nullopt, local()); }
  std::string right(const std::string& site = "s") const { return side(site, at("")); }

  // The options are pasted in as raw JSON, so a test can pass "{}" to get the defaults. The mirror
  // setting travels as "deleteExtra".
  webview::Reply compare(const std::string& l, const std::string& r, const std::string& options,
                         const std::string& mode = "left_to_right", bool mirror = false) {
    return call("compare_folders", R"({"left":)" + l + R"(,"right":)" + r + R"(,"options":)" + options +
                                       R"(,"mode":")" + mode + R"(","deleteExtra":)" +
                                       (mirror ? "true" : "false") + "}");
  }
  std::vector<DiffItem> items_of(const webview::Reply& r) {
    EXPECT_TRUE(r.ok) << r.json;
    auto items = json::read<std::vector<DiffItem>>(r.json);
    EXPECT_TRUE(items) << r.json;
    // After a failed read the test continues with an empty list instead of reading a value that is
    // not there.
    return items.value_or(std::vector<DiffItem>{});
  }
  // The log lines of this feature, without the connections' own.
  static std::vector<std::string> ours(const LogCapture& logs) {
    std::vector<std::string> out;
    for (auto& m : logs.messages(log::Level::Info))
      if (m.starts_with("compare: ") || m.starts_with("sync: ")) out.push_back(m);
    return out;
  }
  // One line per item: path, status and proposed action, in the order of the reply.
  static std::vector<std::string> summary(const std::vector<DiffItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
      out.push_back(i.rel_path + " " + std::string(to_text(i.status)) + " " + std::string(to_text(i.action)));
    return out;
  }
  // The items go back in the form the comparison produced, so a test can change, reorder or drop
  // some of them in between.
  webview::Reply sync(const std::string& l, const std::string& r, const std::vector<DiffItem>& items) {
    return call("sync_folders",
                R"({"left":)" + l + R"(,"right":)" + r + R"(,"items":)" + json::write(items) + "}");
  }
  SyncPlanResult result_of(const webview::Reply& r) {
    EXPECT_TRUE(r.ok) << r.json;
    auto result = json::read<SyncPlanResult>(r.json);
    EXPECT_TRUE(result) << r.json;
    return result.value_or(SyncPlanResult{});
  }

  // One of each difference; sizes tell the files apart, so every kind of site agrees.
  void each_kind_of_difference() {
    write_text(local("same.txt"), "same");
    peer_.write("same.txt", "same");
    write_text(local("both/deep.txt"), "deep");
    peer_.write("both/deep.txt", "deep");
    // 20 bytes against 5, so even a comparison by size sees a difference. The times set at the end
    // then make the left one newer.
    write_text(local("changed.txt"), "the longer left text");
    peer_.write("changed.txt", "short");
    write_text(local("only_left.txt"), "L");
    write_text(local("dir_left/inner.txt"), "inner");
    peer_.write("only_right.txt", "R");
    // A file on the left faces a folder on the right, which gives the type mismatch.
    write_text(local("mixed"), "a file here");
    peer_.mkdirs("mixed/sub");
    // This file and the next must not show up in any answer: hidden names are off by default, and
    // kSizeOptions excludes "*.tmp" in any letter case.
    write_text(local(".hidden"), "h");
    write_text(local("skip.TMP"), "t");
    // The times are set after the writes, because writing a file moves its modification time to
    // now.
    set_time(local("changed.txt"), kNew);
    set_time(disk("changed.txt"), kOld);
  }

  TempDir local_;
};
ZAV_SITE_KINDS(SyncCommands);

// The pattern has blanks around it and is in lower case, yet it has to match "skip.TMP".
const std::string kSizeOptions = R"({"compare_by":"size","tolerance_secs":61,"exclude":[" *.tmp "]})";

TEST_P(SyncCommands, CompareProposesAnActionForEveryDifference) {
  save_site();
  each_kind_of_difference();
  LogCapture logs;
  auto plain = items_of(compare(left(), right(), kSizeOptions));
  EXPECT_EQ(summary(plain),
            (std::vector<std::string>{"both same skip", "both/deep.txt same skip",
                                      "changed.txt left_newer copy_right", "dir_left left_only copy_right",
                                      "mixed type_mismatch skip", "only_left.txt left_only copy_right",
                                      "only_right.txt right_only skip", "same.txt same skip"}));
  auto lines = ours(logs);
  // The list must hold a line before the next checks may index it.
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("compare: local " + local() + " with ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" " + at(""))) << lines[0];

  // Compared with the plain run two lines change. "mixed" goes from skip to copy_right, and
  // "only_right.txt" from skip to delete_right.
  auto mirror = items_of(compare(left(), right(), kSizeOptions, "left_to_right", true));
  EXPECT_EQ(summary(mirror),
            (std::vector<std::string>{"both same skip", "both/deep.txt same skip",
                                      "changed.txt left_newer copy_right", "dir_left left_only copy_right",
                                      "mixed type_mismatch copy_right", "only_left.txt left_only copy_right",
                                      "only_right.txt right_only delete_right", "same.txt same skip"}));
  auto back = items_of(compare(left(), right(), kSizeOptions, "right_to_left", true));
  // The order of the paths does not depend on the direction, so index 5 is "only_left.txt" and
  // index 3 is "dir_left", as in the lists above.
  EXPECT_EQ(summary(back)[5], "only_left.txt left_only delete_left");
  EXPECT_EQ(summary(back)[3], "dir_left left_only delete_left");
}

TEST_P(SyncCommands, ChecksumReadsBothSides) {
  save_site();
  write_text(local("a"), "12345");
  peer_.write("a", "12345");
  write_text(local("b"), "12345");
  peer_.write("b", "54321");
  // Both files named "b" have five bytes and get the same time below, so only their contents can
  // tell them apart. With no newer side the status is "different", which left to right still
  // copies.
  set_time(local("b"), kOld);
  set_time(disk("b"), kOld);
  auto items = items_of(compare(left(), right(), R"({"compare_by":"checksum","tolerance_secs":100000000})"));
  EXPECT_EQ(summary(items), (std::vector<std::string>{"a same skip", "b different copy_right"}));
}

TEST_P(SyncCommands, RefusedSides) {
  save_site();
  write_text(local("f"), "x");
  // An empty path, one of blanks only and a relative one are refused on either side, and by both
  // commands. For sync_folders that holds even with no items.
  for (const std::string& bad : {std::string(""), std::string("  "), std::string("relative/dir")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(code_of(compare(side(std::nullopt, bad), right(), "{}")), "PATH_INVALID");
    EXPECT_EQ(code_of(compare(left(), side("s", bad), "{}")), "PATH_INVALID");
    EXPECT_EQ(code_of(sync(left(), side("s", bad), {})), "PATH_INVALID");
  }
  // A left folder that is not there is never "empty".
  auto missing = compare(side(std::nullopt, local("nope")), right(), "{}");
  EXPECT_EQ(missing.json, R"({"code":"PATH_NOT_FOUND","message":"not found: folder )" + local("nope") +
                              R"(","retryable":false})");
  // Nor is a right folder that a mirror from the right would copy from.
  const std::string absent = side("s", at("nope"));
  // If the missing folder counted as empty, a mirror from the right would propose to delete
  // everything on the left.
  EXPECT_EQ(code_of(compare(left(), absent, "{}", "right_to_left", true)), "PATH_NOT_FOUND");
  EXPECT_TRUE(fs::exists(local("f")));
  // Without a mirror the missing right folder only means everything is missing there.
  EXPECT_EQ(summary(items_of(compare(left(), absent, "{}", "right_to_left", false))),
            std::vector<std::string>{"f left_only skip"});
  // An unknown site gives the same code as a missing folder.
  EXPECT_EQ(code_of(compare(left(), side("unknown-site", "/x"), "{}")), "PATH_NOT_FOUND");
  // The options and the mode are left out here, and the items in the next call. Neither has a
  // default at this level, so the calls fail.
  EXPECT_FALSE(call("compare_folders", R"({"left":)" + left() + R"(,"right":)" + right() + "}").ok);
  EXPECT_FALSE(call("sync_folders", R"({"left":)" + left() + R"(,"right":)" + right() + "}").ok);
}

TEST_P(SyncCommands, SyncDeletesAtOnceAndQueuesTheCopies) {
  save_site();
  each_kind_of_difference();
  // The items come from a mirror, so the list also holds a deletion, and "mixed" is to be copied.
  auto items = items_of(compare(left(), right(), kSizeOptions, "left_to_right", true));
  std::reverse(items.begin(), items.end());  // any order is carried out in path order
  LogCapture logs;
  auto result = result_of(sync(left(), right(), items));
  // The four copies are "changed.txt", "dir_left", "mixed" and "only_left.txt"; the one deletion
  // is "only_right.txt".
  EXPECT_EQ(result, (SyncPlanResult{4, 1, {}}));
  EXPECT_FALSE(fs::exists(disk("only_right.txt")));
  EXPECT_TRUE(fs::is_directory(disk("mixed/sub")));  // a folder in the way of a file stays
  EXPECT_EQ(ours(logs), (std::vector<std::string>{"sync: deleted " + at("only_right.txt"),
                                                  "sync: 4 transfer(s) queued, 1 deletion(s), 0 error(s)"}));

  // The copies are checked in the store, because the command only queues them. The folder
  // "dir_left" is a single job, without one for the file inside it.
  auto jobs = state_->store->list_jobs();
  ASSERT_TRUE(jobs);
  std::vector<std::string> queued;
  for (const auto& j : *jobs) {
    EXPECT_EQ(j.direction, Direction::Upload);
    EXPECT_EQ(j.profile_id, "s");
    EXPECT_EQ(j.conflict_policy, ConflictPolicy::Overwrite);
    EXPECT_EQ(j.state, JobState::Queued);
    queued.push_back(j.local_path + " -> " + j.remote_path + (j.is_dir ? " dir" : ""));
  }
  // Sorted so that the check does not depend on the order in which the store returns jobs.
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ(queued, (std::vector<std::string>{local("changed.txt") + " -> " + at("changed.txt"),
                                              local("dir_left") + " -> " + at("dir_left") + " dir",
                                              local("mixed") + " -> " + at("mixed"),
                                              local("only_left.txt") + " -> " + at("only_left.txt")}));
}

TEST_P(SyncCommands, DeletionLooksAgainFirst) {
  save_site();
  peer_.write("grew.txt", "one");
  peer_.write("stays.txt", "two");
  peer_.write("goes.txt", "three");
  peer_.write("vanished.txt", "four");
  // The left root has to exist, since a missing one is refused and never taken as empty. With
  // nothing in it the mirror proposes to delete all four files.
  fs::create_directories(local());
  auto items = items_of(compare(left(), right(), "{}", "left_to_right", true));
  ASSERT_EQ(items.size(), 4u);
  // The file grows from 3 to 12 bytes after the items were made, so the size in its item no longer
  // fits.
  peer_.write("grew.txt", "one and more");  // newer data since the comparison
  fs::remove(disk("vanished.txt"));
  for (auto& i : items)
    if (i.rel_path == "stays.txt") i.right->size = 999;  // not what is there
  auto result = result_of(sync(left(), right(), items));
  // Only "goes.txt" still matches its item. The other three each add an error and do not stop the
  // rest, and the errors follow path order.
  EXPECT_EQ(result.deleted, 1u);
  EXPECT_EQ(result.queued, 0u);
  EXPECT_EQ(result.errors,
            (std::vector<std::string>{
                at("grew.txt") + ": invalid input: it changed since the comparison; left in place",
                at("stays.txt") + ": invalid input: it changed since the comparison; left in place",
                at("vanished.txt") + ": not found: it is no longer there"}));
  EXPECT_EQ(read_text(disk("grew.txt")), "one and more");
  EXPECT_TRUE(fs::exists(disk("stays.txt")));
  EXPECT_FALSE(fs::exists(disk("goes.txt")));
}

TEST_P(SyncCommands, UnusableItemPathsChangeNothing) {
  save_site();
  peer_.write("victim", "v");
  fs::create_directories(local());
  // Size 1 is the true size of "victim", so its deletion would not be held back by the check for
  // changes.
  const Side file{false, 1, std::nullopt};
  for (const std::string& bad : {std::string("../victim"), std::string("/victim"), std::string("a/./b"),
                                 std::string("a\\b"), std::string("")}) {
    SCOPED_TRACE(bad);
    // The valid deletion stands first in the list. That "victim" survives shows that all paths are
    // checked before anything is removed.
    std::vector<DiffItem> items{
        {"victim", DiffStatus::RightOnly, std::nullopt, file, SyncAction::DeleteRight},
        {bad, DiffStatus::RightOnly, std::nullopt, file, SyncAction::DeleteRight}};
    EXPECT_EQ(code_of(sync(left(), right(), items)), "PATH_INVALID");
    EXPECT_TRUE(fs::exists(disk("victim")));
  }
}

TEST_P(SyncCommands, DeletedEntriesAreKeptWhereTheSiteKeepsVersions) {
  // With 30 days to keep, a deleted entry moves to ".zav-versions" in the site's folder instead of
  // being lost.
  save_site(30);
  peer_.write("old.txt", "old");
  peer_.write("old_dir/f", "f");
  fs::create_directories(local());
  auto items = items_of(compare(left(), right(), "{}", "left_to_right", true));
  EXPECT_EQ(summary(items),
            (std::vector<std::string>{"old.txt right_only delete_right", "old_dir right_only delete_right"}));
  auto result = result_of(sync(left(), right(), items));
  // A folder counts as one deletion, whatever it contains.
  EXPECT_EQ(result, (SyncPlanResult{0, 2, {}})) << json::write(result);
  EXPECT_FALSE(fs::exists(disk("old.txt")));
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(disk(".zav-versions")))
    kept.push_back(e.path().filename().string());
  // A directory iterator has no fixed order. Once sorted, "old.txt~..." comes before "old_dir~..."
  // because '.' is below '_', so index 0 is the file and index 1 the folder.
  std::sort(kept.begin(), kept.end());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[0].starts_with("old.txt~") && kept[0].ends_with("~deleted")) << kept[0];
  EXPECT_TRUE(kept[1].starts_with("old_dir~")) << kept[1];
  // The folder was moved with its contents.
  EXPECT_EQ(read_text(disk(".zav-versions/" + kept[1] + "/f")), "f");
}

TEST_P(SyncCommands, EmptyPlanOpensAndCloses) {
  save_site();
  fs::create_directories(local());
  // A list without items is valid input and reports zeros, not an error.
  EXPECT_EQ(result_of(sync(left(), right(), {})), (SyncPlanResult{0, 0, {}}));
}

// Two sites against each other: an SFTP folder (the test's site) and a WebDAV folder; a copy
// between them is queued as a site-to-site copy from the source's site.
TEST_P(SyncCommands, TwoSites) {
  // The test names both of its sites itself, so running it for each kind would only repeat it.
  if (GetParam() != SiteKind::Sftp) GTEST_SKIP() << "one pair of sites is enough";
  save_site(0, "s");
  SitePeer dav(SiteKind::Webdav);
  Profile d = dav.profile("dav", sshd().port(), *keyring_);
  ASSERT_TRUE(state_->store->save_profile(d, 1));
  peer_.write("same.txt", "same");
  dav.write("same.txt", "same");
  peer_.write("sftp_only.txt", "s");
  dav.write("dav_only/x.txt", "d");
  const std::string dav_side = side("dav", dav.site());
  // Here the SFTP site is the left side and the WebDAV site the right one. Without a mirror, what
  // only the left has is skipped, not deleted.
  auto items = items_of(compare(right(), dav_side, kSizeOptions, "right_to_left"));
  EXPECT_EQ(summary(items), (std::vector<std::string>{"dav_only right_only copy_left", "same.txt same skip",
                                                      "sftp_only.txt left_only skip"}));
  EXPECT_EQ(result_of(sync(right(), dav_side, items)), (SyncPlanResult{1, 0, {}}));
  auto jobs = state_->store->list_jobs();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 1u);
  const TransferJob& j = (*jobs)[0];
  EXPECT_EQ(j.direction, Direction::Copy);
  // The job belongs to the site it reads from, "dav", and names "s" as its destination.
  // remote_path is the source, and local_path holds the path on the destination site.
  EXPECT_EQ(j.profile_id, "dav");
  EXPECT_EQ(j.dest_profile_id, "s");
  EXPECT_EQ(j.remote_path, dav.site("dav_only"));
  EXPECT_EQ(j.local_path, at("dav_only"));
  EXPECT_TRUE(j.is_dir);
}

using LocalSync = CommandFixture;

// Two folders of this computer: deletions go to the trash; a copy between them refuses the whole
// plan before anything is deleted.
TEST_F(LocalSync, TwoFoldersOfThisComputer) {
  // This folder holds both compared folders and later serves as HOME, so the trash of the real
  // user is not touched.
  TempDir home;
  const std::string a = (home.path() / "a").string(), b = (home.path() / "b").string();
  write_text(a + "/keep", "k");
  write_text(b + "/extra", "e");
  write_text(b + "/more", "m");
  use_engine();
  const std::string sides =
      R"("left":{"path":)" + json::quoted(a) + R"(},"right":{"path":)" + json::quoted(b) + "}";
  auto compared =
      call("compare_folders", "{" + sides + R"(,"options":{},"mode":"left_to_right","deleteExtra":true})");
  ASSERT_TRUE(compared.ok) << compared.json;
  auto items = json::read<std::vector<DiffItem>>(compared.json);
  ASSERT_TRUE(items);
  // "extra" and "more" are to be deleted and "keep" is to be copied; that one copy makes the next
  // call fail.
  ASSERT_EQ(items->size(), 3u);

  auto refused = call("sync_folders", "{" + sides + R"(,"items":)" + json::write(*items) + "}");
  EXPECT_EQ(refused.json,
            R"({"code":"INVALID_INPUT","message":"invalid input: sync between two folders on this )"
            R"(computer is not supported","retryable":false})");
  // The deletions in the refused list were not carried out either.
  EXPECT_TRUE(fs::exists(b + "/extra"));

  std::vector<DiffItem> deletions;
  // Without the copy the same pair of folders is accepted.
  for (const auto& i : *items)
    if (i.action == SyncAction::DeleteRight) deletions.push_back(i);
  const char* old_home = getenv("HOME");
  // The value is copied before HOME is set, because the pointer from getenv may no longer be valid
  // after setenv.
  const std::string saved_home = old_home ? old_home : "";
  setenv("HOME", home.str().c_str(), 1);
  // The trash lies under XDG_DATA_HOME, so this is set along with HOME; a value from outside would
  // send the files elsewhere.
  setenv("XDG_DATA_HOME", (home.path() / ".local/share").c_str(), 1);
  auto done = call("sync_folders", "{" + sides + R"(,"items":)" + json::write(deletions) + "}");
  setenv("HOME", saved_home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(done.json, R"({"queued":0,"deleted":2,"errors":[]})");
  EXPECT_FALSE(fs::exists(b + "/extra"));
  // Both names turn up in the trash, so the files were moved there and not erased.
  EXPECT_TRUE(fs::exists(home.path() / ".local/share/Trash/files/extra"));
  EXPECT_TRUE(fs::exists(home.path() / ".local/share/Trash/files/more"));
  EXPECT_TRUE(fs::exists(a + "/keep"));
}

}  // namespace
}  // namespace zav::test
