// Random identifiers: the version-4 form, and no repeats across threads and past the random stock.
#include <gtest/gtest.h>

#include "core/text/uuid.hpp"

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zav {
namespace {

bool is_v4(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST(Uuid, VersionFourAndNeverRepeatedAcrossThreads) {
  // More ids per thread than one fetch of random bytes holds.
  constexpr int kThreads = 4, kEach = 1000;
  std::mutex m;
  std::set<std::string> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      std::vector<std::string> mine;
      for (int i = 0; i < kEach; ++i)
        mine.push_back(new_uuid());
      std::lock_guard lock(m);
      seen.insert(mine.begin(), mine.end());
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& id : seen)
    ASSERT_TRUE(is_v4(id)) << id;
}

}  // namespace
}  // namespace zav
