// Saved sites in the database: get, save with its times and tombstone, the list order, and rows
// that do not read.
#include "tests/store/store_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace zav {
namespace {

// Each case starts from a Store on an empty database, saves sites through it or plants rows with
// raw SQL, and reads them back singly, as the ordered list or as bare columns. names() keeps the
// names of the list answer in their order, so a single comparison covers both which sites came
// back and how they were sorted. Raw SQL serves for what the public calls do not show, such as the
// two times and the JSON as stored.
class ProfileStore : public test::StoreTest {
 protected:
  test::Texts names() { return test::pluck(store->list_profiles(), &Profile::name); }
  using Names = test::Texts;
};

TEST_F(ProfileStore, AnUnknownIdIsNotFound) {
  auto r = store->get_profile("nope");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::not_found("profile nope"));
  EXPECT_EQ(r.error().code(), "PATH_NOT_FOUND");
}

// A site looked up and not found is remembered as absent until a save or delete here, or the next
// look at another connection's commits.
TEST_F(ProfileStore, ASiteSeenAbsentIsFoundOnceSavedHereOrElsewhere) {
  // Compares the whole error, so a failing database would not pass for an absent site.
  auto absent = [&] {
    auto r = store->seen_profile("s");
    return !r && r.error() == CoreError::not_found("profile s");
  };
  EXPECT_TRUE(absent());
  EXPECT_TRUE(absent());
  ASSERT_TRUE(store->save_profile(test::make_site("s", "Here"), 1));
  ASSERT_TRUE(store->seen_profile("s"));
  EXPECT_EQ((*store->seen_profile("s"))->name, "Here");
  ASSERT_TRUE(store->delete_profile("s"));
  EXPECT_TRUE(absent());

  // Takes a look before the second connection writes, so the look after that save is the one that
  // has to notice it and drop the remembered absence.
  ASSERT_TRUE(store->outside_changes());
  auto other = Store::open(dir.path() / "data");
  ASSERT_TRUE(other) << other.error().message();
  ASSERT_TRUE((*other)->save_profile(test::make_site("s", "Elsewhere"), 2));
  EXPECT_TRUE(absent());  // as of the last look
  ASSERT_TRUE(store->outside_changes());
  auto seen = store->seen_profile("s");
  ASSERT_TRUE(seen) << seen.error().message();
  EXPECT_EQ((*seen)->name, "Elsewhere");
}

TEST_F(ProfileStore, EveryFieldRoundTrips) {
  Profile p = test::make_site("s1", "Full");
  p.folder = "Work";
  p.auth = AuthMode::key_file("/home/ann/.ssh/id");
  p.remote_path = "/srv";
  p.passive_mode = false;
  p.favorite = true;
  p.notes = "line\none \"quoted\"";
  p.web_url = "https://example.org";
  p.proxy = ProxyConfig{ProxyKind::Http, "proxy", 3128, "pu"};
  p.jump = JumpHost{"jump", 2222, "j", AuthMode::agent()};
  p.keep_deleted_days = 7;
  p.versions_path = "/v";
  ASSERT_TRUE(store->save_profile(p, 1000));
  EXPECT_EQ(store->get_profile("s1"), Result<Profile>(p));
}

TEST_F(ProfileStore, SaveKeepsCreatedAtAndTakesTheGivenTime) {
  Profile p = test::make_site("s", "Site");
  ASSERT_TRUE(store->save_profile(p, 1000));
  // Packs both times into one number: created_at sits above the last four digits, which works
  // while updated_at stays below 10000. The three saves give 10001000, 10002000 and 10000500, the
  // last one showing that an earlier time is stored as given.
  EXPECT_EQ(count("SELECT created_at * 10000 + updated_at FROM profiles"), 1000 * 10000 + 1000);
  ASSERT_TRUE(store->save_profile(p, 2000));
  EXPECT_EQ(count("SELECT created_at * 10000 + updated_at FROM profiles"), 1000 * 10000 + 2000);
  ASSERT_TRUE(store->save_profile(p, 500));
  EXPECT_EQ(count("SELECT created_at * 10000 + updated_at FROM profiles"), 1000 * 10000 + 500);
}

TEST_F(ProfileStore, SavingRemovesTheTombstoneButARefusedSaveTouchesNothing) {
  ASSERT_TRUE(store->save_profile(test::make_site("s", "Site"), 10));
  ASSERT_TRUE(store->delete_profile_at("s", 20));
  EXPECT_FALSE(store->get_profile("s"));
  Profile bad = test::make_site("s", "Site");
  // Port 0 is below the range, so the save is refused. The tombstone must outlive that refusal, or
  // the deleted site would lose its mark without having come back.
  bad.port = 0;
  auto r = store->save_profile(bad, 30);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::invalid("port must be between 1 and 65535"));
  EXPECT_EQ(store->list_tombstones()->size(), 1u);
  EXPECT_FALSE(store->get_profile("s"));
  ASSERT_TRUE(store->save_profile(test::make_site("s", "Site"), 40));
  EXPECT_EQ(store->list_tombstones()->size(), 0u);
}

TEST_F(ProfileStore, TheListIsInNameOrderWithAsciiCaseFolded) {
  for (const char* n : {"beta", "Alpha", "Ärger", "alpha2"})
    ASSERT_TRUE(store->save_profile(test::make_site(n, n), 1));
  // Folding makes Alpha sort as alpha, ahead of alpha2 and beta. Ä lies outside ASCII and its
  // UTF-8 bytes are larger than those of the ASCII letters, so Ärger comes last.
  EXPECT_EQ(names(), (Names{"Alpha", "alpha2", "beta", "Ärger"}));
  Profile renamed = test::make_site("beta", "aardvark");
  ASSERT_TRUE(store->save_profile(renamed, 2));
  EXPECT_EQ(names(), (Names{"aardvark", "Alpha", "alpha2", "Ärger"}));
}

TEST_F(ProfileStore, AnUnreadableRowCostsOnlyItself) {
  ASSERT_TRUE(store->save_profile(test::make_site("good", "Good"), 1));
  // This JSON has no host. It is 43 characters long and the key can be called missing only at the
  // closing brace, which is why the messages below name column 43.
  exec(R"(INSERT INTO profiles VALUES ('bad', 'Bad', '{"id":"bad","name":"Bad","protocol":"sftp"}', 1, 1))");
  test::LogCapture log;
  EXPECT_EQ(names(), Names{"Good"});
  ASSERT_EQ(log.messages(log::Level::Warn),
            std::vector<std::string>{"profiles: skipping unreadable site bad: missing field `host` at line 1 "
                                     "column 43"});
  EXPECT_TRUE(store->get_profile("good"));
  // Asked for by id, the row gives a database error with the parser's text instead of not-found,
  // so an unreadable site can be told from an absent one.
  auto bad = store->get_profile("bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), CoreError::database("missing field `host` at line 1 column 43"));
}

TEST_F(ProfileStore, AKeyTheRecordDoesNotDefineIsDroppedAtTheNextSave) {
  // The JSON also leaves out optional keys such as folder and proxy; the save below writes them
  // out as null.
  exec(
      R"(INSERT INTO profiles VALUES ('s', 'S', '{"id":"s","name":"S","protocol":"ftp","host":"h","port":21,)"
      R"("username":"u","auth":{"type":"password"},"extra":{"deep":[1,2]}}', 1, 1))");
  auto p = store->get_profile("s");
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_TRUE(store->save_profile(*p, 2));
  std::string data = store->with_connection([](db::Connection& c) {
    auto s = c.prepare("SELECT data FROM profiles");
    return s && *s->step() ? *s->text(0) : std::string();
  });
  EXPECT_EQ(data.find("extra"), std::string::npos);
  EXPECT_EQ(
      data,
      R"({"id":"s","name":"S","folder":null,"protocol":"ftp","host":"h","port":21,"username":"u",)"
      R"("auth":{"type":"password"},"remote_path":null,"local_path":null,"passive_mode":null,"favorite":false,)"
      R"("notes":null,"web_url":null,"web_root":null,"proxy":null,"jump":null,"region":null,"managed":false,)"
      R"("keep_deleted_days":0,"versions_path":null})");
}

}  // namespace
}  // namespace zav
