// The SQLite wrapper on a real file: binding, stepping, strict column reads and their errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#include "core/db/connection.hpp"
#include "tests/support/test_env.hpp"

namespace zav::db {
namespace {

// Checks the SQLite wrapper from binding through stepping to column reads, on a new database for
// each test. The fixture opens the file and creates a table with one column each for integer,
// real, text and blob. Tests prepare, bind, step and then read, and compare error texts word for
// word, so a change of wording in the wrapper shows up here. The tests of opening itself do
// without the fixture, because there the open or the first statement is what should fail.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir.path() / "t.db");
    ASSERT_TRUE(c) << c.error().message();
    conn.emplace(std::move(*c));
    ASSERT_TRUE(conn->exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB)"));
  }
  // Dereferences without a check: when an ASSERT fails in SetUp, GoogleTest skips the test body,
  // so a body runs with the connection in place.
  Connection& db() { return *conn; }

  test::TempDir dir;
  // Optional because a Connection comes from open, which can fail, and so is filled in SetUp.
  // Declared after dir: members are destroyed in reverse order, so the file is closed before the
  // folder object goes.
  std::optional<Connection> conn;
};

TEST_F(DbTest, BindsEachTypeAndReadsItBack) {
  auto ins = db().prepare("INSERT INTO t(i, r, s, b) VALUES (?1, ?2, ?3, ?4)");
  ASSERT_TRUE(ins);
  ASSERT_TRUE(ins->bind_all(std::int64_t{-7}, 2.5, std::string_view("héllo"), std::nullopt));
  ASSERT_TRUE(ins->run());
  EXPECT_EQ(db().changes(), 1);
  EXPECT_EQ(db().last_insert_rowid(), 1);

  auto sel = db().prepare("SELECT i, r, s, b FROM t");
  ASSERT_TRUE(sel);
  // Compared with a whole Result, since a bare truth test would also pass for a step that
  // succeeded but found no row, as the last step here does.
  ASSERT_EQ(sel->step(), Result<bool>(true));
  EXPECT_EQ(sel->int64(0), Result<std::int64_t>(-7));
  EXPECT_EQ(sel->real(1), Result<double>(2.5));
  EXPECT_EQ(sel->text(2), Result<std::string>("héllo"));
  EXPECT_EQ(sel->opt_text(3), Result<std::optional<std::string>>(std::nullopt));
  EXPECT_EQ(sel->column_name(2), "s");
  EXPECT_EQ(sel->step(), Result<bool>(false));
}

TEST_F(DbTest, EmptyTextBindsAsTextAndOptionalsAsNull) {
  auto ins = db().prepare("INSERT INTO t(i, s) VALUES (?1, ?2)");
  ASSERT_TRUE(ins);
  // A default string_view has a null data pointer, and SQLite binds a null text pointer as NULL.
  // The wrapper has to tell empty text from no text.
  ASSERT_TRUE(ins->bind_all(std::optional<std::int64_t>(), std::string_view()));
  ASSERT_TRUE(ins->run());
  // typeof lets SQLite name the stored type, so the check does not rest on the wrapper's own
  // reads.
  auto sel = db().prepare("SELECT typeof(i), typeof(s) FROM t");
  ASSERT_TRUE(sel && *sel->step());
  EXPECT_EQ(*sel->text(0), "null");
  EXPECT_EQ(*sel->text(1), "text");
}

TEST_F(DbTest, UnsignedBeyondSigned64IsRefusedNotWrapped) {
  auto ins = db().prepare("INSERT INTO t(i) VALUES (?1)");
  ASSERT_TRUE(ins);
  // 9223372036854775807 is the largest value that fits. One more, cast to signed, would be stored
  // as -9223372036854775808.
  EXPECT_TRUE(ins->bind(1, std::uint64_t{std::numeric_limits<std::int64_t>::max()}));
  auto r = ins->bind(1, std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Database);
  EXPECT_EQ(r.error().detail,
            "value 9223372036854775808 for parameter ?1 does not fit a signed 64-bit integer");
  // Above the signed 32-bit maximum of 2147483647, yet well inside 64 bits, so it must pass.
  EXPECT_TRUE(ins->bind(1, std::uint32_t{4000000000u}));
  EXPECT_TRUE(ins->bind(1, true));
}

// Each row holds one value; the read named must fail (or pass) with the text shown.
template <class T>
Status status_of(const Result<T>& r) {
  // Drops the value and keeps the error, so that reads of different types fit the one Status
  // variable in the test below.
  if (r) return {};
  return fail(r.error());
}

// value_sql is an SQL expression pasted into a SELECT, and read picks the branch that reads it.
struct ReadCase {
  const char* value_sql;
  const char* read;
  const char* error;  // empty: the read succeeds
};

TEST_F(DbTest, ColumnReadsAreStrict) {
  // SQLite itself would turn '12' into 12 on request; these reads refuse that. The one widening
  // accepted is an integer read as a real. The ranges are tried at their edges: 4294967295 passes
  // as u32 and 4294967296 does not. The CAST yields a value typed as text whose single byte 0xff
  // is not UTF-8.
  const ReadCase cases[] = {
      {"12", "int64", ""},
      {"'12'", "int64", "column 0 (v) holds text where an integer was expected"},
      {"NULL", "int64", "column 0 (v) holds null where an integer was expected"},
      {"1.5", "int64", "column 0 (v) holds real where an integer was expected"},
      {"NULL", "opt_int64", ""},
      {"x'00'", "opt_int64", "column 0 (v) holds blob where an integer was expected"},
      {"-1", "u32", "column 0 (v) holds -1, outside 0..4294967295"},
      {"4294967296", "u32", "column 0 (v) holds 4294967296, outside 0..4294967295"},
      {"4294967295", "u32", ""},
      {"70000", "u16", "column 0 (v) holds 70000, outside 0..65535"},
      {"3", "real", ""},
      {"'3'", "real", "column 0 (v) holds text where a number was expected"},
      {"'abc'", "text", ""},
      {"5", "text", "column 0 (v) holds integer where text was expected"},
      {"NULL", "text", "column 0 (v) holds null where text was expected"},
      {"NULL", "opt_text", ""},
      {"CAST(x'ff' AS TEXT)", "text", "column 0 (v) holds text that is not valid UTF-8"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.value_sql) + " as " + c.read);
    // The alias is the name that the error texts show in brackets.
    auto sel = db().prepare(std::string("SELECT ") + c.value_sql + " AS v");
    ASSERT_TRUE(sel);
    ASSERT_TRUE(*sel->step());
    // A std::string, because == between two const char pointers would compare addresses.
    std::string read = c.read;
    // Starts out as success, so a new read name needs a branch of its own below; without one a
    // case with an empty error would pass unread.
    Status r;
    if (read == "int64") r = status_of(sel->int64(0));
    if (read == "opt_int64") r = status_of(sel->opt_int64(0));
    if (read == "u32") r = status_of(sel->integer<std::uint32_t>(0));
    if (read == "u16") r = status_of(sel->integer<std::uint16_t>(0));
    if (read == "real") r = status_of(sel->real(0));
    if (read == "text") r = status_of(sel->text(0));
    if (read == "opt_text") r = status_of(sel->opt_text(0));
    if (*c.error == '\0') {
      EXPECT_TRUE(r) << r.error().detail;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, CoreError::Kind::Database);
      EXPECT_EQ(r.error().detail, c.error);
    }
  }
}

TEST_F(DbTest, SqliteFailuresCarrySqliteText) {
  auto bad = db().prepare("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CoreError::Kind::Database);
  EXPECT_EQ(bad.error().detail, "near \"SELEC\": syntax error");
  // message() puts the kind's wording in front; detail holds SQLite's text alone.
  EXPECT_EQ(bad.error().message(), "database error: near \"SELEC\": syntax error");

  ASSERT_TRUE(db().exec("CREATE TABLE u (id TEXT PRIMARY KEY)"));
  ASSERT_TRUE(db().exec("INSERT INTO u VALUES ('a')"));
  auto again = db().exec("INSERT INTO u VALUES ('a')");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().detail, "UNIQUE constraint failed: u.id");
}

TEST(DbOpen, AFileThatIsNotADatabaseFailsAtItsFirstStatement) {
  test::TempDir dir;
  std::ofstream(dir.path() / "junk.db") << std::string(4096, 'x');
  auto c = Connection::open(dir.path() / "junk.db");
  ASSERT_TRUE(c);
  auto r = c->exec("PRAGMA journal_mode = WAL");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Database);
  EXPECT_EQ(r.error().detail, "file is not a database");
}

TEST(DbOpen, AMissingFolderIsAnError) {
  test::TempDir dir;
  // SQLite creates a missing file, as the other tests rely on, but not the folders above it.
  auto c = Connection::open(dir.path() / "no" / "such" / "x.db");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind, CoreError::Kind::Database);
  EXPECT_EQ(c.error().detail, "unable to open database file");
}

}  // namespace
}  // namespace zav::db
