// The settings document in the database: defaults, the limits migration, the save checks,
// unreadable documents, update_settings under contention, and the saturating conversions.
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "core/json/store_records.hpp"
#include "tests/store/store_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace zav {
namespace {

// Plants raw settings documents under the key app, or saves records through the store, and then
// compares what load_settings returns with what the row holds. The two can differ: a load may
// raise old limits or fall back to the defaults while the row stays as it was, so many cases check
// both sides. The SettingsValues cases at the end need no database and test the functions that
// turn stored numbers into time-outs, rates and hours.
class SettingsStore : public test::StoreTest {
 protected:
  void store_text(std::string_view text) {
    store->with_connection([&](db::Connection& c) {
      auto s = c.prepare("INSERT OR REPLACE INTO settings(key, value) VALUES ('app', ?1)");
      ASSERT_TRUE(s && s->bind(1, text) && s->run());
    });
  }
  std::string row(std::string_view key) {
    return store->with_connection([&](db::Connection& c) -> std::string {
      auto s = c.prepare("SELECT value FROM settings WHERE key = ?1");
      if (!s || !s->bind(1, key) || !*s->step()) return "<none>";
      return s->text(0).value_or("<not text>");
    });
  }
  // A failed load is recorded as a test failure before the defaults are returned, so it cannot
  // pass unseen where defaults are expected.
  Settings load() {
    auto s = store->load_settings();
    EXPECT_TRUE(s) << s.error().message();
    return s.value_or(Settings{});
  }
};

TEST_F(SettingsStore, AnEmptyDatabaseGivesTheDefaultsAndWritesNothing) {
  Settings s = load();
  EXPECT_EQ(s, Settings{});
  EXPECT_EQ(s.limitsVersion, 1u);
  EXPECT_EQ(count("SELECT count(*) FROM settings"), 0);
}

TEST_F(SettingsStore, TheOldDefaultLimitsAreRaisedOnLoadOnly) {
  struct Case {
    const char* stored;
    std::uint64_t concurrent, per_server;
  };
  // Only the exact pair 4 and 2 with a limitsVersion that is absent or 0 becomes 10 and 6. With 4
  // and 3 the user has changed something, and with version 1 the pair 4 and 2 counts as a choice,
  // so both stay.
  const Case cases[] = {
      {R"({"maxConcurrent":4,"maxPerServer":2})", 10, 6},
      {R"({"maxConcurrent":4,"maxPerServer":3})", 4, 3},
      {R"({"maxConcurrent":4,"maxPerServer":2,"limitsVersion":1})", 4, 2},
      {R"({"maxConcurrent":4,"maxPerServer":2,"limitsVersion":0})", 10, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    store_text(c.stored);
    Settings s = load();
    EXPECT_EQ(s.maxConcurrent, c.concurrent);
    EXPECT_EQ(s.maxPerServer, c.per_server);
    EXPECT_EQ(s.limitsVersion, 1u);
    EXPECT_EQ(row("app"), c.stored);  // not written back
  }
}

TEST_F(SettingsStore, SaveChecksTheLimitsBeforeTouchingTheDatabase) {
  struct Case {
    std::uint64_t concurrent, per_server;
    std::uint32_t attempts;
    const char* error;  // nullptr: saved
  };
  // Both limits accept 100 and refuse 101, while maxAttempts has a lower bound but takes 1000. The
  // pair 101 and 0 breaks two rules and must report the lower bound, which fixes the order of the
  // checks.
  const Case cases[] = {
      {100, 100, 5, nullptr},
      {101, 6, 5, "at most 100 simultaneous transfers"},
      {10, 101, 5, "at most 100 simultaneous transfers"},
      {10, 6, 0, "limits must be at least 1"},
      {0, 6, 5, "limits must be at least 1"},
      {101, 0, 5, "limits must be at least 1"},
      {10, 6, 1000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.concurrent) + "/" + std::to_string(c.per_server) + "/" +
                 std::to_string(c.attempts));
    // A known text in the row, so that a refused save can be seen to have left it alone.
    store_text("{}");
    Settings s;
    s.maxConcurrent = c.concurrent;
    s.maxPerServer = c.per_server;
    s.maxAttempts = c.attempts;
    auto r = store->save_settings(s);
    if (!c.error) {
      EXPECT_TRUE(r) << r.error().message();
      EXPECT_EQ(load(), s);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), CoreError::invalid(c.error));
      EXPECT_EQ(command_error_from(r.error()).code, "INVALID_INPUT");
      EXPECT_EQ(row("app"), "{}");
    }
  }
}

TEST_F(SettingsStore, AFullRecordRoundTripsThroughTheTable) {
  Settings s;
  s.maxConcurrent = 3;
  s.maxPerServer = 2;
  s.defaultConflictPolicy = ConflictPolicy::Rename;
  s.theme = Theme::Dark;
  s.aiConnections = {{"a1", "Mine", AiProvider::OpenaiCompatible, "http://127.0.0.1:1/v1", "m"}};
  s.aiActive = "a1";
  // The largest 64-bit value has to pass through the JSON as an integer; a double would round it
  // up to 2^64.
  s.uploadLimitKbps = std::numeric_limits<std::uint64_t>::max();
  s.limitSchedule = LimitSchedule{22, 6};
  s.watches = {{"w1", "/home/ann/in", "p1", "/up", false, {"*.tmp"}}};
  s.siteSync = SiteSyncConfig{"p1", "/sites.zav", true, 1700000000};
  s.orgServerUrl = "https://org.example";
  s.remoteAccess = {true, {{"docs", "/home/ann/docs", true}}};
  ASSERT_TRUE(store->save_settings(s));
  EXPECT_EQ(load(), s);
}

TEST_F(SettingsStore, TwoSavesLeaveOneRowWithTheSecond) {
  Settings a, b;
  a.theme = Theme::Dark;
  b.theme = Theme::Light;
  ASSERT_TRUE(store->save_settings(a));
  ASSERT_TRUE(store->save_settings(b));
  EXPECT_EQ(count("SELECT count(*) FROM settings"), 1);
  EXPECT_EQ(row("app"), json::write(b));
  EXPECT_EQ(load(), b);
}

TEST_F(SettingsStore, AnUnreadableDocumentWarnsOnceAndIsKeptAtTheNextSave) {
  test::LogCapture log;
  // The null at column 10 makes the whole document unreadable, so the valid maxConcurrent of 3 is
  // not used either. Loading the same text again adds no warning, but the different text stored
  // further down does.
  store_text(R"({"theme":null,"maxConcurrent":3})");
  EXPECT_EQ(load(), Settings{});
  EXPECT_EQ(load(), Settings{});
  EXPECT_EQ(log.messages(log::Level::Warn),
            std::vector<std::string>{"settings: the stored settings cannot be read, the defaults are used: "
                                     "expected value at line 1 column 10"});
  store_text("not json");
  EXPECT_EQ(load(), Settings{});
  EXPECT_EQ(log.messages(log::Level::Warn).size(), 2u);

  Settings changed;
  changed.notify = false;
  ASSERT_TRUE(store->save_settings(changed));
  // The save first sets the unreadable text aside under its own key, so what the user had can
  // still be recovered after the row is overwritten.
  EXPECT_EQ(row("app.unreadable"), "not json");
  EXPECT_EQ(load(), changed);
  // A readable document is simply replaced.
  ASSERT_TRUE(store->save_settings(Settings{}));
  EXPECT_EQ(row("app.unreadable"), "not json");
}

TEST_F(SettingsStore, AStoredValueThatIsNotTextNeverBlocksASave) {
  for (const char* value : {"x'00ff'", "42"}) {
    store->with_connection([&](db::Connection& c) {
      // The value goes in as an SQL literal, because store_text() would bind it as text.
      auto s =
          c.prepare(std::string("INSERT OR REPLACE INTO settings(key, value) VALUES ('app', ") + value + ")");
      ASSERT_TRUE(s && s->run());
    });
    EXPECT_EQ(load(), Settings{});
    Settings changed;
    changed.showHidden = true;
    ASSERT_TRUE(store->save_settings(changed)) << value;
    EXPECT_EQ(load(), changed);
    EXPECT_NE(row("app.unreadable"), "<none>");  // kept aside as it was
    ASSERT_TRUE(store->update_settings([](Settings& s) -> Status {
      s.notify = false;
      return {};
    }));
  }
}

TEST_F(SettingsStore, UpdateSettingsLosesNoConcurrentChange) {
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  // Each call must read, change and write as one step. With a separate load and save, two threads
  // could both read 7 and both write 8, and the total would fall short of 4 × 25 = 100.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(store->update_settings([](Settings& s) -> Status {
          s.uploadLimitKbps += 1;
          return {};
        }));
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(load().uploadLimitKbps, std::uint64_t{kThreads * kEach});
}

TEST_F(SettingsStore, UpdateSettingsSavesNothingWhenTheChangeOrTheCheckFails) {
  // An old document that a load would migrate: after the two failures the row must still hold this
  // very text, so not even the raised limits may be written.
  store_text(R"({"maxConcurrent":4,"maxPerServer":2})");
  auto refused = store->update_settings([](Settings&) -> Status { return fail(CoreError::invalid("no")); });
  EXPECT_EQ(refused.error(), CoreError::invalid("no"));
  auto too_many = store->update_settings([](Settings& s) -> Status {
    s.maxConcurrent = 500;
    return {};
  });
  EXPECT_EQ(too_many.error(), CoreError::invalid("at most 100 simultaneous transfers"));
  EXPECT_EQ(row("app"), R"({"maxConcurrent":4,"maxPerServer":2})");
  // The change sees the migrated record, and what it saves is that record.
  ASSERT_TRUE(store->update_settings([](Settings& s) -> Status {
    EXPECT_EQ(s.maxConcurrent, 10u);
    s.orgServerUrl = "https://org.example";
    return {};
  }));
  Settings s = load();
  EXPECT_EQ(s.maxConcurrent, 10u);
  EXPECT_EQ(s.orgServerUrl, "https://org.example");
}

TEST(SettingsValues, ConversionsSaturateInsteadOfWrapping) {
  constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  Settings s;
  s.connectTimeoutSecs = huge;
  // The cap is 100 years of 365 days, 3153600000 seconds. In nanoseconds that is about 3.2e18,
  // which leaves room below the signed 64-bit limit of about 9.2e18 for adding the current time.
  // The lower bound is 3 seconds.
  EXPECT_EQ(connect_timeout(s), std::chrono::seconds(100ll * 365 * 24 * 3600));
  s.connectTimeoutSecs = 0;
  EXPECT_EQ(connect_timeout(s), std::chrono::seconds(3));
  s.connectTimeoutSecs = 20;
  EXPECT_EQ(connect_timeout(s), std::chrono::seconds(20));
  // now + the longest time-out still fits the clock.
  EXPECT_GT((std::chrono::steady_clock::now() + std::chrono::seconds(100ll * 365 * 24 * 3600))
                .time_since_epoch()
                .count(),
            0);

  // This is 2^54, the smallest value whose product with 1024 reaches 2^64.
  s.uploadLimitKbps = huge / 1024 + 1;  // × 1024 would wrap to a tiny number
  s.downloadLimitKbps = huge;           // × 1024 would wrap to "unlimited"-like values
  EXPECT_EQ(upload_limit_bytes_per_sec(s), huge);
  EXPECT_EQ(download_limit_bytes_per_sec(s), huge);
  s.uploadLimitKbps = 5;
  EXPECT_EQ(upload_limit_bytes_per_sec(s), 5120u);
}

TEST(SettingsValues, TheDailyWindow) {
  struct Case {
    std::optional<LimitSchedule> window;
    unsigned hour;
    bool applies;
  };
  // The start hour is inside the window and the end hour is not: 8 to 17 covers 8 but not 17. A
  // start above the end runs over midnight, so 22 to 6 covers 23 and 5 but not 6. Equal hours, or
  // no window, mean the whole day.
  const Case cases[] = {
      {std::nullopt, 3, true},           {LimitSchedule{8, 8}, 3, true},     {LimitSchedule{8, 17}, 8, true},
      {LimitSchedule{8, 17}, 17, false}, {LimitSchedule{22, 6}, 23, true},   {LimitSchedule{22, 6}, 5, true},
      {LimitSchedule{22, 6}, 6, false},  {LimitSchedule{24, 30}, 23, false},
  };
  for (const Case& c : cases) {
    Settings s;
    s.limitSchedule = c.window;
    EXPECT_EQ(limits_apply_at_hour(s, c.hour), c.applies) << c.hour;
  }
}

}  // namespace
}  // namespace zav
