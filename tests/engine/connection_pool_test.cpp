// The pool of idle connections and the replaced set on their own: keys, idle time, the per-site
// cap, shut-down; marks taken once, expiry and the size cap.
#include "core/engine/connection_pool.hpp"
#include "core/engine/replaced_set.hpp"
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

TEST(ReplacedSet, MarksAreTakenOnceAndExpire) {
  ReplacedSet set;
  set.mark("a", t0);
  EXPECT_TRUE(set.take("a"));
  EXPECT_FALSE(set.take("a"));
  set.mark("old", t0);
  set.mark("new", t0 + ReplacedSet::kKeep + 1s);  // the old one expires as the new one comes
  EXPECT_FALSE(set.take("old"));
  EXPECT_TRUE(set.take("new"));
  for (std::size_t i = 0; i <= ReplacedSet::kMax; ++i)
    set.mark("j" + std::to_string(i), t0 + ReplacedSet::kKeep * 2);
  EXPECT_EQ(set.size(), ReplacedSet::kMax);
  EXPECT_FALSE(set.take("j0"));
}

}  // namespace
}  // namespace zav
