// The pool of idle connections on its own: keys, idle time, the per-site cap, shut-down.
#include "core/engine/connection_pool.hpp"
#include "tests/support/memory_fs.hpp"

#include <gtest/gtest.h>

namespace zav {
namespace {

using namespace std::chrono_literals;
using Instant = EngineClock::Instant;

const Instant t0{std::chrono::seconds(1000)};

TEST(ConnectionPool, TakesAFreshConnectionOfTheSameKeyOnly) {
  ConnectionPool pool;
  RemoteFsPtr a = test::MemoryFs::make(), b = test::MemoryFs::make();
  EXPECT_EQ(pool.give_back("s", "old", a, t0), nullptr);
  EXPECT_EQ(pool.give_back("s", "key", b, t0), nullptr);
  EXPECT_EQ(pool.idle_count("s"), 2u);
  auto got = pool.take("s", "key", t0 + 19s);
  EXPECT_EQ(got.connection, b);
  EXPECT_TRUE(got.close.empty());
  // The edited site's old connection is handed back to be closed.
  auto other = pool.take("s", "key", t0 + 19s);
  EXPECT_EQ(other.connection, nullptr);
  EXPECT_EQ(other.close, (std::vector<RemoteFsPtr>{a}));
  EXPECT_EQ(pool.idle_count("s"), 0u);
  // An empty key (the site did not read) is never kept nor matched.
  EXPECT_EQ(pool.give_back("s", "", a, t0), a);
}

TEST(ConnectionPool, IdleTimeCapAndShutDown) {
  ConnectionPool pool;
  std::vector<RemoteFsPtr> all;
  for (std::size_t i = 0; i < ConnectionPool::kMaxIdlePerSite; ++i) {
    all.push_back(test::MemoryFs::make());
    EXPECT_EQ(pool.give_back("s", "k", all.back(), t0), nullptr);
  }
  RemoteFsPtr extra = test::MemoryFs::make();
  EXPECT_EQ(pool.give_back("s", "k", extra, t0), extra);  // the site has the most idle
  EXPECT_TRUE(pool.take_stale(t0 + 19s).empty());
  EXPECT_TRUE(pool.take_stale(t0 - 5s).empty());  // a clock gone backwards: fresh
  EXPECT_EQ(pool.take_stale(t0 + 20s).size(), ConnectionPool::kMaxIdlePerSite);
  EXPECT_EQ(pool.take("s", "k", t0 + 20s).connection, nullptr);
  EXPECT_EQ(pool.give_back("s", "k", extra, t0), nullptr);
  EXPECT_EQ(pool.close(), (std::vector<RemoteFsPtr>{extra}));
  EXPECT_EQ(pool.give_back("s", "k", extra, t0), extra);  // nothing kept after shut-down
}

}  // namespace
}  // namespace zav
