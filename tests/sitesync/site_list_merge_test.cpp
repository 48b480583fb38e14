// The site-list merge as a table of cases: newer and equal times on either side, deletions on
// either side and their expiry, sites on one side only. A copy's origin shows in its name ("L…"
// from this computer, "R…" from the file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sitelist/site_list_merge.hpp"
#include "tests/support/site_builder.hpp"

namespace zav {
namespace {

// Feeds small hand-written site lists and tombstones to merge_site_lists and compares what it
// wants changed on this computer and what it wants in the new file. Each Case holds its sites as
// short id, time and name triples; synced() widens them to full records before the call and
// sites_of() narrows the result again for the comparison. The current time is passed in as a fixed
// number, so expiry does not depend on the clock. A separate test compares a whole profile,
// because the triples would not show a lost field.
constexpr std::int64_t kNow = 1000;

// Equality covers all three members, so a result with the right id and time but taken from the
// wrong side still fails, through its name.
struct Site {
  std::string id;
  std::int64_t at;
  std::string name;  // "L" or "R" plus anything
  bool operator==(const Site&) const = default;
};

SyncedProfile synced(const Site& s) {
  return {test::new_site(s.id).name(s.name).profile(), s.at};
}
// Keeps the order of the list, so the vector comparisons in the test also check the order the
// merge puts out.
std::vector<Site> sites_of(const std::vector<SyncedProfile>& list) {
  std::vector<Site> out;
  for (const auto& s : list)
    out.push_back({s.profile.id, s.updated_at, s.profile.name});
  return out;
}

// The rows fill this by position, so a member added or moved here shifts the meaning of each row
// below. An empty pair of braces in an expected column means that nothing may come out there.
struct Case {
  std::string what;
  std::vector<Site> local;
  std::vector<Tombstone> local_dead;
  std::vector<Site> remote;
  std::map<std::string, std::int64_t, std::less<>> remote_dead;
  // Expected.
  std::vector<Site> upserts;
  // Sites to remove on this computer. A tombstone for a site that is not in the local list gives
  // no entry here, only one in file_dead.
  std::vector<Tombstone> deletions;
  std::vector<Site> file;
  std::map<std::string, std::int64_t, std::less<>> file_dead;
};

// One second past the longest age a tombstone may have: at kNow - kYear it is dropped, at kNow -
// kYear + 1 it stays.
const std::int64_t kYear = kTombstoneLifeSeconds + 1;

// Ties are settled in two ways. Between two live copies with time 10 the local one stays and no
// upsert results; between a site and a tombstone with time 10 the tombstone wins. With the
// tombstone at 9 the site lives and file_dead ends up empty.
const Case kCases[] = {
    {"no file yet: every local site and young tombstone goes to the file",
     {{"b", 10, "L"}, {"a", 20, "L"}},
     {{"x", kNow - 5}, {"old", kNow - kYear}},
     {},
     {},
     {},
     {},
     {{"a", 20, "L"}, {"b", 10, "L"}},
     {{"x", kNow - 5}}},
    {"equal times: no upsert, the file keeps the local copy",
     {{"a", 10, "L"}},
     {},
     {{"a", 10, "R"}},
     {},
     {},
     {},
     {{"a", 10, "L"}},
     {}},
    {"file one second newer: upsert with the file's time",
     {{"a", 10, "L"}},
     {},
     {{"a", 11, "R"}},
     {},
     {{"a", 11, "R"}},
     {},
     {{"a", 11, "R"}},
     {}},
    {"local newer: no upsert, the file gets the local copy",
     {{"a", 12, "L"}},
     {},
     {{"a", 11, "R"}},
     {},
     {},
     {},
     {{"a", 12, "L"}},
     {}},
    {"only in the file: an upsert", {}, {}, {{"n", 5, "R"}}, {}, {{"n", 5, "R"}}, {}, {{"n", 5, "R"}}, {}},
    {"two file entries with one id: the first stays",
     {},
     {},
     {{"n", 5, "R1"}, {"n", 5, "R2"}},
     {},
     {{"n", 5, "R1"}},
     {},
     {{"n", 5, "R1"}},
     {}},
    {"tombstone from the file at the site's time kills the local site",
     {{"a", 10, "L"}},
     {},
     {{"a", 10, "R"}},
     {{"a", 10}},
     {},
     {{"a", 10}},
     {},
     {{"a", 10}}},
    {"tombstone one second older: the site lives and the tombstone goes",
     {{"a", 10, "L"}},
     {},
     {},
     {{"a", 9}},
     {},
     {},
     {{"a", 10, "L"}},
     {}},
    {"deleted here, newer than the file's copy: the file's copy is dropped",
     {},
     {{"a", 20}},
     {{"a", 15, "R"}},
     {},
     {},
     {},
     {},
     {{"a", 20}}},
    {"deleted here, but changed in the file later: it comes back",
     {},
     {{"a", 20}},
     {{"a", 21, "R"}},
     {},
     {{"a", 21, "R"}},
     {},
     {{"a", 21, "R"}},
     {}},
    {"local and file tombstones for one id: the later time wins (file later)",
     {},
     {{"a", 20}},
     {},
     {{"a", 30}},
     {},
     {},
     {},
     {{"a", 30}}},
    {"local and file tombstones for one id: the later time wins (local later)",
     {{"a", 25, "L"}},
     {{"a", 30}},
     {},
     {{"a", 20}},
     {},
     {{"a", 30}},
     {},
     {{"a", 30}}},
    {"expiry: exactly 365 days is dropped, one second less stays, the future stays",
     {},
     {},
     {},
     {{"d365", kNow - kYear}, {"d364", kNow - kYear + 1}, {"later", kNow + 100}},
     {},
     {},
     {},
     {{"d364", kNow - kYear + 1}, {"later", kNow + 100}}},
    {"an expired tombstone no longer kills an older site",
     {},
     {},
     {{"a", 5, "R"}},
     {{"a", kNow - kYear}},
     {{"a", 5, "R"}},
     {},
     {{"a", 5, "R"}},
     {}},
    {"order by id bytes, upper case before lower",
     {{"b", 1, "L"}},
     {},
     {{"a", 1, "R"}, {"B", 1, "R"}},
     {},
     {{"B", 1, "R"}, {"a", 1, "R"}},
     {},
     {{"B", 1, "R"}, {"a", 1, "R"}, {"b", 1, "L"}},
     {}},
};

TEST(SiteListMerge, Cases) {
  for (const Case& c : kCases) {
    // Puts the row's description into a failure message, since the checks below are shared by all
    // rows.
    SCOPED_TRACE(c.what);
    std::vector<SyncedProfile> local;
    for (const Site& s : c.local)
      local.push_back(synced(s));
    Bundle remote;
    for (const Site& s : c.remote)
      remote.profiles.push_back(synced(s));
    remote.deleted = c.remote_dead;
    // Given to the merge in every row so that the last check means something: the merged bundle
    // must come back without secrets even when the file had some.
    remote.secrets = SiteSecrets{{"profile:a", "ignored"}};
    SiteListMerge m = merge_site_lists(local, c.local_dead, remote, kNow);
    EXPECT_EQ(sites_of(m.upserts), c.upserts);
    EXPECT_EQ(m.deletions, c.deletions);
    EXPECT_EQ(sites_of(m.bundle.profiles), c.file);
    EXPECT_EQ(m.bundle.deleted, c.file_dead);
    EXPECT_FALSE(m.bundle.secrets);
  }
}

// The whole site travels: an upsert is the file's copy member for member.
TEST(SiteListMerge, UpsertCarriesTheWholeRecord) {
  // Host, port, remote path and notes are set because the table's triples do not cover them.
  Profile remote_site = test::new_site("a").host("files.example").port(2222).remote_path("/srv").profile();
  remote_site.notes = "from the other computer";
  Bundle remote;
  remote.profiles.push_back({remote_site, 50});
  // The local copy has time 40 and the file's has 50, so the merge must choose the file's copy and
  // return one upsert.
  auto m = merge_site_lists({{test::new_site("a").profile(), 40}}, {}, remote, kNow);
  ASSERT_EQ(m.upserts.size(), 1u);
  EXPECT_EQ(m.upserts[0].profile, remote_site);
}

}  // namespace
}  // namespace zav
