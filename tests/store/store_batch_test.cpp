// One transaction for many job and history writes, pieces that fail alone, and the copies of the
// settings and sites that every write through the store (and any raw statement) drops.
#include "tests/store/store_fixture.hpp"

namespace zav {
namespace {

using test::make_job;
using test::make_site;

// Writes jobs and history through one StoreBatch and then reads the store to see which writes
// lasted. There are two levels of undoing: a failing piece takes back its own writes, and a
// failing batch takes back all of them. The last case reads sites and settings between writes, so
// that a copy kept from the earlier read would show up as an old value.
class StoreBatchTest : public test::StoreTest {};

HistoryEntry history_of(const std::string& source) {
  HistoryEntry h;
  h.finished_at = 10;
  h.site = "S";
  h.source = source;
  h.destination = "/d";
  h.result = "completed";
  return h;
}

TEST_F(StoreBatchTest, PiecesCommitTogetherAndAFailingPieceUndoesOnlyItself) {
  ASSERT_TRUE(store->insert_job(make_job("a")));
  ASSERT_TRUE(store->insert_job(make_job("b")));
  auto r = store->batch([&](StoreBatch& b) -> Status {
    EXPECT_TRUE(b.piece([&]() -> Status {
      ZAV_TRY(TransferJob a, b.get_job("a"));
      a.state = JobState::Completed;
      ZAV_TRY_VOID(b.update_job(a));
      ZAV_TRY(const std::int64_t id, b.insert_history(history_of("/a")));
      EXPECT_GT(id, 0);
      return {};
    }));
    // Its history row is written, then the stale update fails: both are undone.
    auto failed = b.piece([&]() -> Status {
      ZAV_TRY(const std::int64_t id, b.insert_history(history_of("/b")));
      EXPECT_GT(id, 0);
      TransferJob stale = make_job("b");
      // The stored job is still at version 0, so an update that claims version 7 is refused.
      stale.version = 7;
      return b.update_job(stale);
    });
    // The failure stays in this variable. Returning success afterwards lets the batch commit the
    // first piece; passing the error on would undo that one too.
    EXPECT_FALSE(failed);
    return {};
  });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(store->get_job("a")->state, JobState::Completed);
  // A successful update raises the version by one, from 0 to 1; b keeps 0 because its update was
  // refused.
  EXPECT_EQ(store->get_job("a")->version, 1);
  EXPECT_EQ(store->get_job("b")->version, 0);
  EXPECT_EQ(test::pluck(store->list_history("", 10, 0), &HistoryEntry::source), (test::Texts{"/a"}));
}

TEST_F(StoreBatchTest, AFailedBatchWritesNothing) {
  ASSERT_TRUE(store->insert_job(make_job("a")));
  auto r = store->batch([&](StoreBatch& b) -> Status {
    TransferJob a = *b.get_job("a");
    a.state = JobState::Active;
    EXPECT_TRUE(b.update_job(a));
    // The update before this has succeeded, so only the status returned here can keep it from
    // being committed.
    return fail(CoreError::invalid("stop"));
  });
  EXPECT_FALSE(r);
  EXPECT_EQ(store->get_job("a")->state, JobState::Queued);
}

TEST_F(StoreBatchTest, CopiesFollowEveryWrite) {
  ASSERT_TRUE(store->save_profile(make_site("s", "First"), 1));
  // Reading after each write matters: it gives the store a copy to keep, which the next write then
  // has to drop.
  EXPECT_EQ(store->get_profile("s")->name, "First");
  ASSERT_TRUE(store->save_profile(make_site("s", "Second"), 2));
  EXPECT_EQ(store->get_profile("s")->name, "Second");
  ASSERT_TRUE(store->delete_profile("s"));
  EXPECT_EQ(store->get_profile("s").error().kind, CoreError::Kind::NotFound);
  ASSERT_TRUE(store->save_profile(make_site("s", "Third"), 3));
  EXPECT_EQ(store->get_profile("s")->name, "Third");
  // Changes the name column and the JSON in data together so that they agree, and does so without
  // save_profile, leaving the raw statement itself to drop the copy.
  exec("UPDATE profiles SET name = 'Raw', data = replace(data, 'Third', 'Raw')");
  EXPECT_EQ(store->get_profile("s")->name, "Raw");

  EXPECT_EQ(store->load_settings()->maxConcurrent, Settings{}.maxConcurrent);
  ASSERT_TRUE(store->update_settings([](Settings& s) -> Status {
    s.maxConcurrent = 3;
    return {};
  }));
  EXPECT_EQ(store->load_settings()->maxConcurrent, 3u);
  Settings saved = *store->load_settings();
  saved.maxPerServer = 2;
  ASSERT_TRUE(store->save_settings(saved));
  EXPECT_EQ(store->load_settings()->maxPerServer, 2u);
  exec("DELETE FROM settings");
  EXPECT_EQ(store->load_settings()->maxConcurrent, Settings{}.maxConcurrent);
}

}  // namespace
}  // namespace zav
