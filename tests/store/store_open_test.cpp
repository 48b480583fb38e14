// Opening the database: first start, the migration of an older file, repeated starts, files that
// are not databases, and a file left behind by a program killed in the middle of a write.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "core/db/transaction.hpp"
#include "core/store/job_row.hpp"
#include "tests/store/store_fixture.hpp"

namespace zav {
namespace {

std::set<std::string> names_of(Store& s, std::string_view type) {
  return s.with_connection([&](db::Connection& c) {
    std::set<std::string> out;
    auto q = c.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'");
    EXPECT_TRUE(q && q->bind(1, type));
    while (*q->step())
      out.insert(*q->text(0));
    return out;
  });
}

std::string one_text(Store& s, std::string_view sql) {
  return s.with_connection([&](db::Connection& c) -> std::string {
    auto q = c.prepare(sql);
    if (!q || !*q->step()) return "<no row>";
    return q->text(0).value_or("<not text>");
  });
}

using StoreOpen = test::StoreTest;

TEST_F(StoreOpen, FirstStartCreatesTheFolderTheFileAndTheSchema) {
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "zav-courier.db"));
  EXPECT_EQ(names_of(*store, "table"),
            (std::set<std::string>{"meta", "profiles", "transfer_jobs", "known_hosts", "settings", "history",
                                   "schedules", "profile_tombstones"}));
  EXPECT_EQ(names_of(*store, "index"),
            (std::set<std::string>{"idx_jobs_state", "idx_jobs_parent", "idx_history_time"}));
  EXPECT_EQ(one_text(*store, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count("PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(one_text(*store, "SELECT value FROM meta WHERE key = 'schema_version'"), "1");
  // The migrated columns are the last two of the 27.
  EXPECT_EQ(count("SELECT count(*) FROM pragma_table_info('transfer_jobs')"), kJobColumnCount);
  EXPECT_EQ(one_text(*store, "SELECT name FROM pragma_table_info('transfer_jobs') WHERE cid = 25"),
            "dest_profile_id");
  EXPECT_EQ(one_text(*store, "SELECT name FROM pragma_table_info('transfer_jobs') WHERE cid = 26"),
            "source_modified");
}

// The job table as the first release made it; `extra` adds the columns of a later release.
std::string old_job_table(std::string_view extra) {
  return std::string(
             "CREATE TABLE transfer_jobs (id TEXT PRIMARY KEY, parent_id TEXT, profile_id TEXT NOT NULL, "
             "direction TEXT NOT NULL, local_path TEXT NOT NULL, remote_path TEXT NOT NULL, is_dir INTEGER "
             "NOT "
             "NULL, state TEXT NOT NULL, bytes_total INTEGER, bytes_done INTEGER NOT NULL DEFAULT 0, "
             "priority INTEGER NOT NULL DEFAULT 0, conflict_policy TEXT NOT NULL, verify INTEGER NOT NULL, "
             "attempts INTEGER NOT NULL DEFAULT 0, max_attempts INTEGER NOT NULL, next_attempt_at INTEGER, "
             "error TEXT, error_code TEXT, conflict TEXT, digest TEXT, created_at INTEGER NOT NULL, "
             "updated_at INTEGER NOT NULL, started_at INTEGER, finished_at INTEGER, "
             "version INTEGER NOT NULL DEFAULT 0") +
         std::string(extra) + ")";
}

TEST(StoreOpenOlder, AnOlderFileGainsTheMissingColumnsOnceAndKeepsItsRows) {
  struct Case {
    std::string name;
    std::string extra_columns;  // beyond the first release's
    std::optional<std::string> dest;
  };
  const std::vector<Case> cases = {
      {"first release", "", std::nullopt},
      {"with the site-to-site copy", ", dest_profile_id TEXT", "s2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    {
      auto db = db::Connection::open(dir.path() / "zav-courier.db");
      ASSERT_TRUE(db);
      // One paused job with a partial transfer, and another schema version.
      ASSERT_TRUE(db->exec(old_job_table(c.extra_columns)));
      ASSERT_TRUE(db->exec(
          "INSERT INTO transfer_jobs(id, profile_id, direction, local_path, remote_path, is_dir, state, "
          "bytes_total, bytes_done, conflict_policy, verify, max_attempts, created_at, updated_at) VALUES "
          "('old', 's', 'download', '/l', '/r', 0, 'paused', 100, 40, 'skip', 0, 5, 10, 10)"));
      if (c.dest) {
        ASSERT_TRUE(db->exec("UPDATE transfer_jobs SET dest_profile_id = 's2'"));
      }
      ASSERT_TRUE(db->exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
      ASSERT_TRUE(db->exec("INSERT INTO meta VALUES ('schema_version', '0')"));
    }
    auto store = Store::open(dir.path());
    ASSERT_TRUE(store) << store.error().message();
    auto old = (*store)->get_job("old");
    ASSERT_TRUE(old) << old.error().message();
    EXPECT_EQ(old->dest_profile_id, c.dest);
    EXPECT_EQ(old->source_modified, std::nullopt);  // unknown: the size alone decides a resume
    EXPECT_EQ(old->bytes_total, 100u);
    EXPECT_EQ(old->state, JobState::Paused);
    EXPECT_EQ(one_text(**store,
                       "SELECT group_concat(name) FROM (SELECT name FROM "
                       "pragma_table_info('transfer_jobs') WHERE cid >= 25 ORDER BY cid)"),
              "dest_profile_id,source_modified");
    EXPECT_EQ(one_text(**store, "SELECT value FROM meta WHERE key = 'schema_version'"), "0");
    // The migrated row takes the new field like any other.
    TransferJob changed = *old;
    changed.source_modified = 1234;
    ASSERT_TRUE((*store)->update_job(changed));
    EXPECT_EQ((*store)->get_job("old")->source_modified, 1234);
    const std::string schema =
        one_text(**store, "SELECT sql FROM sqlite_master WHERE name = 'transfer_jobs'");
    store->reset();

    // The next start changes nothing.
    auto again = Store::open(dir.path());
    ASSERT_TRUE(again);
    EXPECT_EQ(one_text(**again, "SELECT sql FROM sqlite_master WHERE name = 'transfer_jobs'"), schema);
    EXPECT_EQ(one_text(**again, "SELECT group_concat(id) FROM transfer_jobs"), "old");
  }
}

TEST_F(StoreOpen, ASecondStartChangesNothing) {
  ASSERT_TRUE(store->insert_job(test::make_job("j")));
  const std::string before = one_text(*store, "SELECT group_concat(sql, ';') FROM sqlite_master");
  reopen();
  EXPECT_EQ(one_text(*store, "SELECT group_concat(sql, ';') FROM sqlite_master"), before);
  EXPECT_TRUE(store->get_job("j"));
}

TEST(StoreOpenFailures, AFileThatIsNotADatabaseStopsTheStart) {
  test::TempDir dir;
  std::ofstream(dir.path() / "zav-courier.db") << std::string(8192, 'z');
  auto s = Store::open(dir.path());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), CoreError::database("file is not a database"));
}

TEST(StoreOpenFailures, AFolderThatCannotBeMadeIsAnIoError) {
  test::TempDir dir;
  std::ofstream(dir.path() / "plain-file") << "x";
  auto s = Store::open(dir.path() / "plain-file" / "data");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, CoreError::Kind::Io);
  EXPECT_EQ(s.error().io.kind, IoKind::NotADirectory);
}

// A child process commits some jobs, then dies by SIGKILL in the middle of a large transaction with
// pages already written to the WAL. The next start must see exactly the committed jobs, and the file
// must pass SQLite's integrity check.
TEST(StoreCrash, AProgramKilledMidWriteLeavesEveryCommittedRow) {
  test::TempDir dir;
  const std::filesystem::path data = dir.path() / "data";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    auto s = Store::open(data);
    if (!s) _exit(2);
    for (int i = 0; i < 50; ++i)
      if (!(*s)->insert_job(test::make_job("committed-" + std::to_string(i)))) _exit(3);
    (*s)->with_connection([&](db::Connection& c) {
      auto tx = db::Transaction::begin(c);
      if (!tx) _exit(4);
      for (int i = 0; i < 20000; ++i) {
        TransferJob j = test::make_job("torn-" + std::to_string(i));
        j.local_path = std::string(200, 'x');
        auto st = c.prepare(job_insert_sql());
        if (!st || !bind_job_columns(*st, j) || !st->run()) _exit(5);
      }
      // The cache of the transaction has spilled to the WAL by now; tell the parent, then wait to die.
      char b = 1;
      if (write(ready[1], &b, 1) != 1) _exit(6);
      pause();
      return 0;
    });
    _exit(7);
  }
  close(ready[1]);
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1) << "the writer died before its transaction was under way";
  close(ready[0]);
  EXPECT_GT(std::filesystem::file_size(data / "zav-courier.db-wal"), 1u << 20);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto s = Store::open(data);
  ASSERT_TRUE(s) << s.error().message();
  auto jobs = (*s)->list_jobs();
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->size(), 50u);
  for (const auto& j : *jobs)
    EXPECT_TRUE(j.id.starts_with("committed-")) << j.id;
  EXPECT_EQ(one_text(**s, "PRAGMA integrity_check"), "ok");
  EXPECT_TRUE((*s)->insert_job(test::make_job("after")));
}

}  // namespace
}  // namespace zav
