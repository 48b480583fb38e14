// The statement cache (reuse, cleared bindings, nesting, eviction) and transactions (commit,
// roll-back on destruction, the busy time-out against a second connection).
#include <gtest/gtest.h>

#include <chrono>

#include "core/db/connection.hpp"
#include "core/db/transaction.hpp"
#include "tests/support/test_env.hpp"

namespace zav::db {
namespace {

// Runs the statement cache and the transactions against real SQLite files, one temporary folder
// per test. A cached statement goes back to its connection when its handle is destroyed or
// overwritten, so the inner blocks and the assignments of an empty Statement are what return it,
// and the idle count is read after that. Transactions lean on scope in the same way: leaving a
// block without a commit rolls back, and a row count then shows what was kept. The folder object
// is declared before the connections, so they are closed before it is destroyed.
Connection open_db(const test::TempDir& dir, OpenOptions options = {}) {
  auto c = Connection::open(dir.path() / "t.db", options);
  EXPECT_TRUE(c) << c.error().message();
  return std::move(*c);
}

std::int64_t count_rows(Connection& c) {
  auto s = c.prepare("SELECT count(*) FROM t");
  EXPECT_TRUE(s && *s->step());
  return *s->int64(0);
}

TEST(StatementCache, ReusesAStatementWithItsBindingsCleared) {
  test::TempDir dir;
  Connection c = open_db(dir);
  constexpr std::string_view sql = "SELECT ?1";
  {
    auto s = c.cached(sql);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->bind(1, std::int64_t{42}));
    ASSERT_TRUE(*s->step());
    EXPECT_EQ(*s->int64(0), 42);
    // Given back in the middle of its rows: it must come back reset.
  }
  // Idle counts the statements given back, not those in use: 1 here, then 0 once the same text is
  // asked for again, which shows a reuse rather than a second prepare.
  EXPECT_EQ(c.cached_idle(), 1u);
  auto s = c.cached(sql);
  ASSERT_TRUE(s);
  EXPECT_EQ(c.cached_idle(), 0u);
  ASSERT_TRUE(*s->step());
  EXPECT_TRUE(s->is_null(0));  // the earlier binding is gone
}

TEST(StatementCache, TheSameTextInUseTwiceGetsTwoStatements) {
  test::TempDir dir;
  Connection c = open_db(dir);
  // Both handles are alive together. Were they one statement underneath, the second bind would
  // replace the 1 and both reads would give 2.
  auto a = c.cached("SELECT ?1");
  auto b = c.cached("SELECT ?1");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->bind(1, std::int64_t{1}));
  ASSERT_TRUE(b->bind(1, std::int64_t{2}));
  ASSERT_TRUE(*a->step() && *b->step());
  EXPECT_EQ(*a->int64(0), 1);
  EXPECT_EQ(*b->int64(0), 2);
  a = Statement();
  b = Statement();
  EXPECT_EQ(c.cached_idle(), 1u);  // one kept, the twin finalized
}

TEST(StatementCache, DropsTheLeastRecentlyUsedBeyondItsCapacity) {
  test::TempDir dir;
  Connection c =
      open_db(dir, OpenOptions{.busy_timeout = std::chrono::milliseconds(5000), .cached_statements = 2});
  // Each pass gives its statement back before the next text is asked for, so the third return
  // finds two idle already and one has to go.
  for (const char* sql : {"SELECT 1", "SELECT 2", "SELECT 3"}) {
    auto s = c.cached(sql);
    ASSERT_TRUE(s);
  }
  EXPECT_EQ(c.cached_idle(), 2u);
}

TEST(StatementCache, AFailedPrepareIsAnError) {
  test::TempDir dir;
  Connection c = open_db(dir);
  auto s = c.cached("SELECT * FROM nowhere");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().detail, "no such table: nowhere");
}

TEST(Transaction, CommitKeepsAndDestructionRollsBack) {
  test::TempDir dir;
  Connection c = open_db(dir);
  ASSERT_TRUE(c.exec("CREATE TABLE t (x INTEGER)"));
  {
    auto tx = Transaction::begin(c);
    ASSERT_TRUE(tx);
    EXPECT_FALSE(c.autocommit());
    ASSERT_TRUE(c.exec("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(tx->commit());
  }
  {
    // Left without a commit: the row 2 goes at the closing brace, so the count below is 1.
    auto tx = Transaction::begin(c);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(c.exec("INSERT INTO t VALUES (2)"));
  }
  EXPECT_TRUE(c.autocommit());
  EXPECT_EQ(count_rows(c), 1);
  auto tx = Transaction::begin(c);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->rollback());
  EXPECT_FALSE(tx->commit());
}

TEST(Transaction, ASecondWriterWaitsOutItsBusyTimeOutThenFails) {
  test::TempDir dir;
  Connection a = open_db(dir);
  ASSERT_TRUE(a.exec("PRAGMA journal_mode = WAL"));
  ASSERT_TRUE(a.exec("CREATE TABLE t (x INTEGER)"));
  Connection b =
      open_db(dir, OpenOptions{.busy_timeout = std::chrono::milliseconds(50), .cached_statements = 4});
  auto tx = Transaction::begin(a);
  ASSERT_TRUE(tx);
  // The lock is taken by begin itself. A deferred BEGIN would succeed here, since neither side has
  // written yet, and the error would come at the first INSERT.
  auto blocked = Transaction::begin(b);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().detail, "database is locked");
  EXPECT_EQ(count_rows(b), 0);  // readers are not blocked under WAL
  ASSERT_TRUE(tx->commit());
  EXPECT_TRUE(Transaction::begin(b));
}

}  // namespace
}  // namespace zav::db
