// The start-up self-check's verdict on what the page shows.
#include <gtest/gtest.h>

#include "desktop/self_check.hpp"

namespace zav::desktop {
namespace {

TEST(SelfCheck, PassesOnlyWhenThePageShowsThisVersion) {
  EXPECT_TRUE(self_check_passed(R"("ready 0.3.7")"));
  for (const char* other : {R"("ready 0.3.6")", R"("failed Command app_info not found")",
                            R"("timeout loading")", "null", R"("ready 0.3.7 ")"})
    EXPECT_FALSE(self_check_passed(other)) << other;
}

}  // namespace
}  // namespace zav::desktop
