// History (record with trim, paging, search, clear), trusted host keys and site tombstones.
#include <algorithm>

#include "tests/store/store_fixture.hpp"

namespace zav {
namespace {

// Runs the history calls of the store against a real table. Tests build rows with entry() and
// insert them through the store, or plant() many at once with plain SQL, then read back through
// sources(), which reduces a page to its source texts in page order. Ids matter as much as times
// here: they break ties in the order and decide when a trim runs.
class HistoryStore : public test::StoreTest {
 protected:
  HistoryEntry entry(std::string source, std::int64_t finished_at = 100) {
    HistoryEntry e;
    e.finished_at = finished_at;
    e.direction = Direction::Upload;
    e.site = "Site";
    e.source = std::move(source);
    e.destination = "/srv/x";
    e.bytes = 10;
    e.seconds = 1.25;
    e.result = "completed";
    return e;
  }
  // Rows 1..n planted in one statement, and the id counter set so the next record gets `next_id`.
  void plant(int n, std::int64_t next_id) {
    // The recursion starts at 1 and stops once i reaches n, so n = 499 gives ids and finish times
    // 1..499.
    exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) +
         ") INSERT INTO history(id, finished_at, direction, site, source, destination, bytes, seconds, "
         "result) "
         "SELECT i, i, 'upload', 's', 'src', 'dst', 0, 0, 'completed' FROM k");
    // SQLite adds the history row to sqlite_sequence on the first insert, so this update has to
    // follow the planting. The next id is seq + 1, hence next_id - 1.
    exec("UPDATE sqlite_sequence SET seq = " + std::to_string(next_id - 1) + " WHERE name = 'history'");
  }
  std::vector<std::string> sources(std::string_view search, std::int64_t limit = 100,
                                   std::int64_t offset = 0) {
    // Tests that leave out limit and offset get up to 100 rows from the start, enough for the
    // handful they insert.
    auto page = store->list_history(search, limit, offset);
    EXPECT_TRUE(page) << page.error().message();
    std::vector<std::string> out;
    for (const auto& e : *page)
      out.push_back(e.source);
    return out;
  }
  using Texts = std::vector<std::string>;
};

TEST_F(HistoryStore, AnEntryRoundTrips) {
  HistoryEntry e = entry("/home/a");
  e.direction = Direction::Copy;
  e.dest_site = "Other";
  e.error = "boom";
  e.digest = "abc";
  auto id = store->insert_history(e);
  ASSERT_TRUE(id);
  // The id is assigned by the table, so the expected entry takes it over before the comparison.
  e.id = *id;
  auto page = store->list_history("", 10, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, std::vector<HistoryEntry>{e});
}

TEST_F(HistoryStore, TheTrimRunsEveryFiveHundredIdsAndKeepsTheNewestTwentyThousand) {
  plant(499, 500);
  ASSERT_EQ(store->insert_history(entry("r500")), Result<std::int64_t>(500));
  EXPECT_EQ(count("SELECT count(*) FROM history"), 500);  // bound -19500 deletes nothing

  // Jumping the counter reaches a high id without 20000 inserts. Id 20500 is a multiple of 500,
  // and 20500 - 20000 = 500 is the highest id removed, so all 500 older rows go and the new one
  // stays.
  exec("UPDATE sqlite_sequence SET seq = 20499 WHERE name = 'history'");
  ASSERT_EQ(store->insert_history(entry("r20500")), Result<std::int64_t>(20500));
  EXPECT_EQ(count("SELECT count(*) FROM history"), 1);  // ids 1..500 gone
  // 20501 is not a multiple of 500, so this insert just adds its row.
  ASSERT_EQ(store->insert_history(entry("r20501")), Result<std::int64_t>(20501));
  EXPECT_EQ(count("SELECT count(*) FROM history"), 2);
}

TEST_F(HistoryStore, SearchTextIsLiteral) {
  // The paths come in pairs that differ at a character special to SQL LIKE. Taken as a wildcard,
  // the % in "50%" would also find "/d/50 off", and the _ in "a_b" would also find "/d/axb".
  for (const char* s : {"/d/50% off", "/d/50 off", "/d/a_b", "/d/axb", "/d/back\\slash", "/d/backslash"})
    ASSERT_TRUE(store->insert_history(entry(s)));
  EXPECT_EQ(sources("50%"), Texts{"/d/50% off"});
  EXPECT_EQ(sources("a_b"), Texts{"/d/a_b"});
  EXPECT_EQ(sources("k\\s"), Texts{"/d/back\\slash"});
  EXPECT_EQ(sources("AXB"), Texts{"/d/axb"});  // ASCII letters without regard to case
  EXPECT_EQ(sources("").size(), 6u);
}

TEST_F(HistoryStore, SearchLooksAtSitesAndErrorsToo) {
  // The sources are single letters and the destination is the same for all three, so each hit
  // below can come only from the field set here.
  HistoryEntry a = entry("a"), b = entry("b"), c = entry("c");
  a.dest_site = "Backup box";
  b.error = "disk full";
  c.site = "Office";
  for (const auto& e : {a, b, c})
    ASSERT_TRUE(store->insert_history(e));
  EXPECT_EQ(sources("backup"), Texts{"a"});
  EXPECT_EQ(sources("FULL"), Texts{"b"});
  EXPECT_EQ(sources("offi"), Texts{"c"});
}

TEST_F(HistoryStore, PagesAreNewestFirstWithTiesByHigherId) {
  // The five rows inserted first finish last (50 against 10), so ordering by id alone would put
  // e14 on top and fail.
  for (int i = 0; i < 15; ++i)
    ASSERT_TRUE(store->insert_history(entry("e" + std::to_string(i), i < 5 ? 50 : 10)));
  Texts page = sources("", 10, 0);
  EXPECT_EQ(page, (Texts{"e4", "e3", "e2", "e1", "e0", "e14", "e13", "e12", "e11", "e10"}));
  EXPECT_EQ(sources("", 10, 10), (Texts{"e9", "e8", "e7", "e6", "e5"}));
}

TEST_F(HistoryStore, PageSizeIsClampedAndNeverUnlimited) {
  plant(1200, 1201);
  EXPECT_EQ(sources("", -1).size(), 0u);  // SQLite reads LIMIT -1 as "no limit"
  // 1200 rows are planted so that the cap of 1000 shows; with fewer, an uncapped query would look
  // the same.
  EXPECT_EQ(sources("", 5000).size(), 1000u);
  // A negative offset starts at the first row.
  EXPECT_EQ(sources("", 3, -7).size(), 3u);
}

TEST_F(HistoryStore, ClearEmptiesTheTable) {
  ASSERT_TRUE(store->insert_history(entry("a")));
  ASSERT_TRUE(store->clear_history());
  EXPECT_EQ(count("SELECT count(*) FROM history"), 0);
}

using KnownHosts = test::StoreTest;

TEST_F(KnownHosts, OneKeyPerAlgorithmReplacedInPlaceAndForgottenTogether) {
  ASSERT_TRUE(store->trust_host_key({"h.example", 22, "ssh-ed25519", "SHA256:aaa", 1}));
  ASSERT_TRUE(store->trust_host_key({"h.example", 22, "rsa-sha2-512", "SHA256:bbb", 2}));
  // The same host on another port is a separate entry, and it must outlive the forget_host call
  // for port 22.
  ASSERT_TRUE(store->trust_host_key({"h.example", 2222, "ssh-ed25519", "SHA256:ccc", 3}));
  auto keys = store->known_hosts_for("h.example", 22);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), 2u);

  // Host, port and algorithm match a stored key, so its fingerprint and time are replaced and the
  // count stays at 2.
  ASSERT_TRUE(store->trust_host_key({"h.example", 22, "ssh-ed25519", "SHA256:new", 9}));
  keys = store->known_hosts_for("h.example", 22);
  ASSERT_TRUE(keys);
  // Looked up by algorithm, so the test does not depend on the order in which the keys are
  // returned.
  auto ed = std::find_if(keys->begin(), keys->end(),
                         [](const KnownHost& k) { return k.algorithm == "ssh-ed25519"; });
  ASSERT_NE(ed, keys->end());
  EXPECT_EQ(*ed, (KnownHost{"h.example", 22, "ssh-ed25519", "SHA256:new", 9}));
  EXPECT_EQ(keys->size(), 2u);

  ASSERT_TRUE(store->forget_host("h.example", 22));
  EXPECT_EQ(store->known_hosts_for("h.example", 22)->size(), 0u);
  auto all = store->list_known_hosts();
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<KnownHost>{{"h.example", 2222, "ssh-ed25519", "SHA256:ccc", 3}}));
}

TEST_F(KnownHosts, APortOutOfRangeFailsTheQuery) {
  // Plain SQL plants the bad port. One such row fails the whole list, where the job lists skip a
  // row they cannot read.
  exec("INSERT INTO known_hosts VALUES ('h', 70000, 'ssh-ed25519', 'f', 1)");
  auto all = store->list_known_hosts();
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), CoreError::database("column 1 (port) holds 70000, outside 0..65535"));
}

using Tombstones = test::StoreTest;

TEST_F(Tombstones, ATombstoneOnlyMovesForwardAndNeedsNoSite) {
  ASSERT_TRUE(store->delete_profile_at("s", 200));
  // The older time is accepted without an error but changes nothing: 200 stays until 300 arrives.
  ASSERT_TRUE(store->delete_profile_at("s", 100));
  EXPECT_EQ(store->list_tombstones(), Result<std::vector<Tombstone>>(std::vector<Tombstone>{{"s", 200}}));
  ASSERT_TRUE(store->delete_profile_at("s", 300));
  EXPECT_EQ(store->list_tombstones(), Result<std::vector<Tombstone>>(std::vector<Tombstone>{{"s", 300}}));
  // This call is given no time, so the test checks only that a second tombstone exists.
  ASSERT_TRUE(store->delete_profile("t"));
  auto all = store->list_tombstones();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
}

}  // namespace
}  // namespace zav
