// The replaced set on its own: a mark is taken once, expires, and the set keeps at most its cap.
#include "core/engine/replaced_set.hpp"

#include <gtest/gtest.h>

namespace zav {
namespace {

using namespace std::chrono_literals;

const EngineClock::Instant t0{std::chrono::seconds(1000)};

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
