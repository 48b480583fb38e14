// The log store as the logging chain's sink: which records it keeps, their numbers, the queue's
// limit, the file line, the JSON form and the page feed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/log/logger.hpp"
#include "desktop/logging/log_record_json.hpp"
#include "desktop/logging/log_setup.hpp"
#include "desktop/logging/log_store.hpp"
#include "tests/shell/recording_events.hpp"

namespace zav::desktop {
namespace {

using namespace std::chrono;
using log::Level;

// Installs the store as the only sink (filter "trace") for one test.
class LogStoreTest : public ::testing::Test {
 protected:
  // The filter and the sinks belong to the whole process, so each test sets them again. The filter
  // lets every level through, which means that a record missing from the store was dropped by the
  // store itself.
  void SetUp() override {
    log::set_filter(*log::Filter::parse("trace"));
    log::set_sinks({store_});
    // The process id and the test name keep tests that run side by side apart. The folder is only
    // cleared here, not created, so attach has to make the folders it needs.
    dir_ = std::filesystem::temp_directory_path() /
           ("zav-log-store-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  // The store is taken out of the logger first, so no later record reaches it or its file once the
  // folder is removed.
  void TearDown() override {
    log::set_sinks({});
    log::set_filter(log::Filter());
    std::filesystem::remove_all(dir_);
  }
  // A missing file reads as an empty text, so a check that something is absent proves little
  // unless another check finds a line in the same text.
  std::string file_text() const {
    std::ifstream in(dir_ / "logs" / "zav-courier.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The application lives as long as the test, as the program's does: the store holds it weakly.
  const App& app_with_events() {
    AppParts parts;
    parts.events = events_;
    app_ = App(std::move(parts));
    return app_;
  }

  std::shared_ptr<LogStore> store_ = std::make_shared<LogStore>();
  std::shared_ptr<test::RecordingEvents> events_ = std::make_shared<test::RecordingEvents>();
  std::filesystem::path dir_;
  App app_;
};

// Program targets are matched by their beginning and by case, so "za" and "ZAV_core" are dropped.
// Other libraries are dropped even at Error; only libssh is let in, from Info up.
TEST(LogTargets, ProgramTargetsAtEveryLevelTheSshLibraryFromInfo) {
  struct Case {
    Level level;
    std::string_view target;
    bool kept;
  } const cases[] = {
      {Level::Trace, "zav", true},
      {Level::Debug, "zav_core::engine", true},
      {Level::Info, "za", false},
      {Level::Info, "ZAV_core", false},
      {Level::Warn, "libssh", true},
      {Level::Debug, "libssh", false},
      {Level::Error, "hyper::client", false},
      {Level::Info, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keeps_target(c.level, c.target), c.kept) << c.target << " " << log::level_name(c.level);
}

// The optional tells an unset variable from one that is set to an unreadable value, though both
// end at info. In "zav_core=trace,warn" the rule for the target wins over the general warn, so a
// Trace record of zav_core::engine passes.
TEST(LogFilter, ZavLogDecidesAndAnythingUnreadableMeansInfo) {
  struct Case {
    std::optional<std::string_view> value;
    Level level;
    bool passes;
  } const cases[] = {
      {std::nullopt, Level::Debug, false},   {std::nullopt, Level::Info, true},
      {"debug", Level::Debug, true},         {"no such level=", Level::Debug, false},
      {"no such level=", Level::Info, true}, {"", Level::Error, false},  // empty: nothing passes
      {"\xff", Level::Info, true},           {"zav_core=trace,warn", Level::Trace, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(level_filter(c.value).allows(c.level, "zav_core::engine"), c.passes)
        << (c.value ? std::string(*c.value) : "unset") << " " << log::level_name(c.level);
}

// The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 250 ms gives .250, 1500 µs
// needs six digits and gives .001500, and 7 µs with 100 ns needs nine and gives .000007100.
TEST(LogFileLine, UtcTimeWithTheShortestFractionPaddedLevelAndEscapedControls) {
  const system_clock::time_point second{seconds(1767225600)};  // 2026-01-01T00:00:00Z
  struct Case {
    system_clock::duration after;
    std::string_view time;
  } const cases[] = {
      {nanoseconds(0), "2026-01-01T00:00:00+00:00"},
      {milliseconds(250), "2026-01-01T00:00:00.250+00:00"},
      {microseconds(1500), "2026-01-01T00:00:00.001500+00:00"},
      {microseconds(7) + nanoseconds(100), "2026-01-01T00:00:00.000007100+00:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(log_file_line(second + c.after, "info", "zav", "m"), std::string(c.time) + " info  zav m\n");
  // Levels are padded to five characters, so "error" is followed by one space where "info" has
  // two.
  EXPECT_EQ(log_file_line(second, "error", "zav", "m"), "2026-01-01T00:00:00+00:00 error zav m\n");
  // A server's text cannot start a line of its own.
  EXPECT_EQ(log_file_line(second, "warn", "zav\nx", "a\r\n2026-01-01T00:00:00+00:00 info  zav forged\t\x1b"),
            "2026-01-01T00:00:00+00:00 warn  zav\\nx a\\r\\n2026-01-01T00:00:00+00:00 info  zav "
            "forged\\t\\u{1b}\n");
}

TEST(LogRecordJson, MembersInOrderTextsEscaped) {
  EXPECT_EQ(log_record_to_json({7, -5, "warn", "zav_core::x", "a\"b\\c\n\x01"}),
            R"({"seq":7,"ts":-5,"level":"warn","target":"zav_core::x","message":"a\"b\\c\n\u0001"})");
  EXPECT_EQ(json::write(std::vector<LogRecord>{}), "[]");
}

// Follows records through all three outputs: the queue takes them from the start, the file and the
// page only from attach on. The record of "other::lib" is dropped before it gets a number, so the
// next one kept is 2 and not 3.
TEST_F(LogStoreTest, RecordsBeforeAttachStayInMemoryAfterItTheyReachTheFileAndThePage) {
  ZAV_LOG_INFO("zav_core::early", "before");
  ZAV_LOG_INFO("other::lib", "not ours");
  store_->attach(app_with_events(), dir_ / "logs" / "zav-courier.log");
  // The secret comes once as a field and once inside the message text, since each has to be masked
  // by its own rule.
  ZAV_LOG_FIELDS(Level::Warn, "zav_core::late", "after", log::kv("password", "hunter2"), log::kv("n", 3));
  ZAV_LOG_FIELDS(Level::Info, "zav_core::late", "login password=hunter2 token: abc");

  const std::vector<LogRecord> kept = store_->records();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].seq, 1u);
  EXPECT_EQ(kept[0].message, "before");
  EXPECT_EQ(kept[1].seq, 2u);
  EXPECT_EQ(kept[1].message, "after password=******** n=3");
  EXPECT_EQ(kept[2].message, "login password=******** token: ********");
  // The early record is not written afterwards, and the masking must already have happened before
  // the file is written.
  const std::string file = file_text();
  EXPECT_EQ(file.find("before"), std::string::npos);
  EXPECT_NE(file.find(" warn  zav_core::late after password=******** n=3\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("hunter2"), std::string::npos);
  // Two events for three records, as the first came before attach. The page gets the same masked
  // record that the queue keeps.
  const auto sent = events_->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].event, "log");
  EXPECT_EQ(sent[0].payload, log_record_to_json(kept[1]));

  // Logs can hold private details, so the file and its folder are open to the owner alone. The
  // mask removes the file type bits from the mode.
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "logs" / "zav-courier.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / "logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Of 5003 records the first three are pushed out, so the oldest one left is number 4. Clearing
// empties the queue but not the counter, and the next record gets 5004, so a number is not used
// twice.
TEST_F(LogStoreTest, KeepsTheLast5000AndNumbersOnAfterAClear) {
  for (int i = 1; i <= 5003; ++i)
    ZAV_LOG_DEBUG("zav", "{}", i);
  std::vector<LogRecord> kept = store_->records();
  ASSERT_EQ(kept.size(), kLogRecordsKept);
  EXPECT_EQ(kept.front().seq, 4u);
  EXPECT_EQ(kept.back().message, "5003");
  store_->clear();
  EXPECT_TRUE(store_->records().empty());
  ZAV_LOG_INFO("zav", "next");
  kept = store_->records();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].seq, 5004u);
}

// A path below a regular file cannot be opened by any user, whatever the permissions. attach must
// get over that failure, with records still reaching the queue and the page.
TEST_F(LogStoreTest, AFileThatCannotBeOpenedLeavesTheQueueAndThePageWorking) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "blocker") << "a file where the folder should be";
  store_->attach(app_with_events(), dir_ / "blocker" / "zav-courier.log");
  ZAV_LOG_ERROR("zav", "still kept");
  EXPECT_EQ(store_->records().size(), 1u);
  EXPECT_EQ(events_->sent().size(), 1u);
}

}  // namespace
}  // namespace zav::desktop
