// A Store on a fresh file in a temporary folder, and small builders of records for the store tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/store/store.hpp"
#include "tests/support/site_builder.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }
  // Drops the store and opens the file again, as the next start would.
  void reopen() {
    store.reset();
    auto s = Store::open(dir.path() / "data");
    ASSERT_TRUE(s) << s.error().message();
    store = std::move(*s);
  }
  // Runs one statement straight on the connection (to plant rows the API would refuse).
  void exec(std::string_view sql) {
    auto r = store->with_connection([&](db::Connection& c) { return c.exec(sql); });
    ASSERT_TRUE(r) << r.error().message();
  }
  std::int64_t count(std::string_view sql) {
    return store->with_connection([&](db::Connection& c) -> std::int64_t {
      auto s = c.prepare(sql);
      EXPECT_TRUE(s) << s.error().message();
      if (!s || !*s->step()) return -1;
      return s->int64(0).value_or(-1);
    });
  }

  TempDir dir;
  std::shared_ptr<Store> store;
};

using Texts = std::vector<std::string>;

// One text member of each record of a list answer (the ids of jobs, the names of sites, ...).
template <class T>
Texts pluck(const Result<std::vector<T>>& list, std::string T::*member) {
  EXPECT_TRUE(list) << list.error().message();
  Texts out;
  if (list)
    for (const T& item : *list)
      out.push_back(item.*member);
  return out;
}

// A savable SFTP site with a password login.
inline Profile make_site(std::string id, std::string name) {
  return SiteBuilder(std::move(id)).name(std::move(name)).user("ann");
}

inline TransferJob make_job(std::string id, std::int64_t created_at = 100, std::int64_t priority = 0) {
  TransferJob j;
  j.id = std::move(id);
  j.profile_id = "site-1";
  j.direction = Direction::Upload;
  j.local_path = "/home/ann/a.txt";
  j.remote_path = "/srv/a.txt";
  j.max_attempts = 5;
  j.priority = priority;
  j.created_at = created_at;
  j.updated_at = created_at;
  return j;
}

}  // namespace zav::test
