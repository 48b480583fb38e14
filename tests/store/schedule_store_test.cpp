// Scheduled jobs in the database: save and replace, the name order, unreadable rows, delete.
#include "tests/store/store_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace zav {
namespace {

// Builds enabled daily jobs that differ in id and name, saves them through the store and checks
// what list_schedules gives back. Cases change single fields of such a job when they need another
// timetable or option. Rows that save_schedule would not produce go in through plant() or exec(),
// and the list then has to skip them with a warning or fail as a whole, depending on what is wrong
// with them.
ScheduledJob job(std::string id, std::string name) {
  ScheduledJob j;
  j.id = std::move(id);
  j.name = std::move(name);
  j.enabled = true;
  j.left = {std::nullopt, "/home/ann/docs"};
  j.right = {"site-1", "/srv/docs"};
  j.timetable = Timetable::Daily{6, 30};
  return j;
}

class ScheduleStore : public test::StoreTest {
 protected:
  test::Texts names() { return test::pluck(store->list_schedules(), &ScheduledJob::name); }
  // Writes the row past save_schedule, with data bound as text. ASSERT_TRUE returns from the
  // lambda only, so a failed insert marks the test as failed while the caller runs on.
  void plant(std::string_view id, std::string_view data) {
    store->with_connection([&](db::Connection& c) {
      auto s = c.prepare("INSERT INTO schedules(id, data) VALUES (?1, ?2)");
      ASSERT_TRUE(s && s->bind_all(id, data) && s->run());
    });
  }
};

TEST_F(ScheduleStore, EachTimetableRoundTrips) {
  ScheduledJob a = job("a", "A"), b = job("b", "B"), c = job("c", "C");
  a.timetable = Timetable::Interval{0};
  a.last_run = 5;
  a.last_result = "3 copied";
  // Numbers that fit no calendar, like the interval of 0 above and the negative tolerance below,
  // must come back as saved and not be clamped or refused.
  b.timetable = Timetable::Weekly{9, 24, 59};
  b.options.tolerance_secs = -4;
  b.options.exclude = {"*.tmp"};
  c.mode = SyncDirection::Both;
  c.delete_extra = true;
  for (const auto& j : {a, b, c})
    ASSERT_TRUE(store->save_schedule(j));
  EXPECT_EQ(store->list_schedules(), Result<std::vector<ScheduledJob>>(std::vector<ScheduledJob>{a, b, c}));
}

TEST_F(ScheduleStore, ASecondSaveReplacesTheFirst) {
  ASSERT_TRUE(store->save_schedule(job("x", "zeta")));
  ASSERT_TRUE(store->save_schedule(job("y", "middle")));
  // Same id as the first save under a new name: zeta has to vanish, and the job moves ahead of
  // middle.
  ASSERT_TRUE(store->save_schedule(job("x", "alpha")));
  EXPECT_EQ(count("SELECT count(*) FROM schedules"), 2);
  EXPECT_EQ(names(), (test::Texts{"alpha", "middle"}));
}

TEST_F(ScheduleStore, NamesSortByFullLowerCaseAndKeepRowOrderOnTies) {
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{{"1", "beta"},
                                                                                 {"2", "Alpha"},
                                                                                 {"3", "alpha"},
                                                                                 {"4", "abc"},
                                                                                 {"5", "Ab"},
                                                                                 {"6", ""},
                                                                                 {"7", "ΣΑΣ"},
                                                                                 {"8", "σας"}})
    ASSERT_TRUE(store->save_schedule(job(id, name)));
  // Alpha and alpha share one key, so row order decides. The capital sigma at the end of ΣΑΣ
  // lowers to the final form ς, which makes its key equal to σας and keeps row 7 first; with a
  // plain σ there, row 8 would sort before it.
  EXPECT_EQ(names(), (test::Texts{"", "Ab", "abc", "Alpha", "alpha", "beta", "ΣΑΣ", "σας"}));
}

TEST_F(ScheduleStore, AnUnreadableRowIsSkippedWithItsWarning) {
  ASSERT_TRUE(store->save_schedule(job("good", "Good")));
  plant("junk", "not a job");
  // A complete job followed by more text. The object ends at column 138, a space follows, and the
  // first stray character is at column 140, as the warning says.
  plant("trailing", R"({"id":"t","name":"T","enabled":true,"left":{"path":"/a"},"right":{"path":"/b"},)"
                    R"("mode":"both","timetable":{"every":"interval","minutes":5}} extra)");
  test::LogCapture log;
  EXPECT_EQ(names(), test::Texts{"Good"});
  EXPECT_EQ(log.messages(log::Level::Warn),
            (std::vector<std::string>{
                "schedules: skipping unreadable job: expected ident at line 1 column 2",
                "schedules: skipping unreadable job: trailing characters at line 1 column 140"}));
  EXPECT_EQ(count("SELECT count(*) FROM schedules"), 3);  // left as they are
}

TEST_F(ScheduleStore, DataThatIsNotTextFailsTheList) {
  ASSERT_TRUE(store->save_schedule(job("good", "Good")));
  // The fault here is the type of the stored value, not its JSON. It fails the whole list, so even
  // the good job is not returned, unlike unreadable text, which costs one row.
  exec("INSERT INTO schedules(id, data) VALUES ('blob', x'7b7d')");
  auto list = store->list_schedules();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), CoreError::database("column 0 (data) holds blob where text was expected"));
}

TEST_F(ScheduleStore, DeleteOfAMissingIdSucceeds) {
  EXPECT_TRUE(store->list_schedules()->empty());
  ASSERT_TRUE(store->save_schedule(job("a", "A")));
  ASSERT_TRUE(store->delete_schedule("nope"));
  ASSERT_TRUE(store->delete_schedule("a"));
  EXPECT_TRUE(store->list_schedules()->empty());
}

}  // namespace
}  // namespace zav
