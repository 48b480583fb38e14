// The checkpoints taken off the writing connection: the log stays short while the writer goes on
// committing, nothing written is lost, and the writer checkpoints by itself again once the
// checkpointer is gone (its hook must not outlive it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/db/checkpointer.hpp"
#include "core/db/connection.hpp"
#include "tests/support/test_env.hpp"

namespace zav::db {
namespace {

constexpr int kPages = 100;
constexpr int kPageSize = 4096;

Connection open_wal(const std::filesystem::path& file) {
  auto c = Connection::open(file);
  EXPECT_TRUE(c) << c.error().message();
  EXPECT_TRUE(c->exec("PRAGMA journal_mode = WAL"));
  EXPECT_TRUE(c->exec("CREATE TABLE IF NOT EXISTS t (n INTEGER, b BLOB)"));
  return std::move(*c);
}

// `count` commits of a row each, every row longer than a page: a commit adds at least one page.
void write_rows(Connection& c, int from, int count) {
  for (int n = from; n < from + count; ++n) {
    auto s = c.prepare("INSERT INTO t VALUES (?1, zeroblob(5000))");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->bind(1, std::int64_t{n}));
    ASSERT_TRUE(s->run());
  }
}

std::int64_t rows_seen_by_another_connection(const std::filesystem::path& file) {
  auto c = Connection::open(file);
  EXPECT_TRUE(c);
  auto s = c->prepare("SELECT count(*) FROM t");
  EXPECT_TRUE(s && *s->step());
  return *s->int64(0);
}

std::uintmax_t log_size(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file.string() + "-wal", ec);
  return ec ? 0 : size;
}

TEST(Checkpointer, KeepsTheLogShortWhileTheWriterCommits) {
  test::TempDir dir;
  const auto file = dir.path() / "t.db";
  Connection writer = open_wal(file);
  constexpr int kCommits = 30 * kPages;
  {
    auto c = Checkpointer::start(writer, file, kPages);
    ASSERT_TRUE(c) << c.error().message();
    write_rows(writer, 0, kCommits);
    EXPECT_GE((*c)->runs(), 1u);
    // Without a checkpoint that let the log start again it would hold every commit's pages.
    EXPECT_LT(log_size(file), std::uintmax_t{kCommits} * kPageSize);
  }
  EXPECT_EQ(rows_seen_by_another_connection(file), kCommits);
  // Its own checkpoints again: commits after the checkpointer went must not reach it.
  write_rows(writer, kCommits, 3 * Checkpointer::kDefaultPages);
  EXPECT_EQ(rows_seen_by_another_connection(file), kCommits + 3 * Checkpointer::kDefaultPages);
}

TEST(Checkpointer, RefusesAFileWithoutALog) {
  test::TempDir dir;
  const auto file = dir.path() / "t.db";
  auto writer = Connection::open(file);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->exec("CREATE TABLE t (n INTEGER, b BLOB)"));
  auto c = Checkpointer::start(*writer, file, kPages);
  EXPECT_FALSE(c);
  write_rows(*writer, 0, 10);
  EXPECT_EQ(rows_seen_by_another_connection(file), 10);
}

}  // namespace
}  // namespace zav::db
