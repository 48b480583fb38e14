// The logging facade: filter directives, how fields become text, masking in every sink, level
// filtering that skips formatting, and logging from several threads.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/log/console_sink.hpp"
#include "core/log/logger.hpp"

namespace zav::log {
namespace {

using namespace std::string_literals;

struct Captured {
  Level level;
  std::string target;
  std::string message;
};

class CaptureSink : public Sink {
 public:
  void write(const Event& e) override {
    std::lock_guard lock(mutex);
    events.push_back({e.level, std::string(e.target), std::string(e.message)});
  }
  std::mutex mutex;
  std::vector<Captured> events;
};

// What a console sink wrote to a temporary file.
std::string read_and_close(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f))
    s.append(buf, n);
  std::fclose(f);
  return s;
}

class Logging : public ::testing::Test {
 protected:
  void SetUp() override {
    set_filter(Filter());
    set_sinks({sink});
  }
  void TearDown() override {
    set_sinks({});
    set_filter(Filter());
  }
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
};

TEST(LogFilter, Directives) {
  struct Case {
    std::string_view directives;
    Level level;
    std::string_view target;
    bool allowed;
  };
  const Case cases[] = {
      {"info", Level::Info, "zav_core::store", true},
      {"info", Level::Debug, "zav_core::store", false},
      {"INFO", Level::Warn, "x", true},
      {"zav_core::store=debug,warn", Level::Debug, "zav_core::store", true},
      {"zav_core::store=debug,warn", Level::Debug, "zav_core::store::rows", true},
      {"zav_core::store=debug,warn", Level::Info, "zav_core::engine", false},
      {"zav_core::store=debug,warn", Level::Warn, "zav_core::engine", true},
      {"zav_core=debug,zav_core::engine=error", Level::Debug, "zav_core::engine", false},
      {"zav_core=debug,zav_core::engine=error", Level::Debug, "zav_core::store", true},
      {"zav_core", Level::Trace, "zav_core::x", true},  // a bare target takes every level
      {"zav_core", Level::Error, "other", false},       // and nothing else passes
      {"", Level::Error, "zav_core", false},            // no directives: nothing passes
      {",,debug,", Level::Debug, "a", true},
      {"5", Level::Trace, "a", true},
      {"1", Level::Warn, "a", false},
      {"debug,zav_core=off", Level::Error, "zav_core::x", false},
      {"warn,info", Level::Info, "a", true},  // the last bare level wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directives) + " " + std::string(level_name(c.level)) + " " +
                 std::string(c.target));
    const auto f = Filter::parse(c.directives);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->allows(c.level, c.target), c.allowed);
  }
  for (std::string_view bad : {"verbose=", "a=b=c", "zav[span]=info", "=info", "a b=info"}) {
    EXPECT_FALSE(Filter::parse(bad).has_value()) << bad;
  }
}

TEST(LogFields, TextFromFieldsInOrder) {
  const std::uint8_t bytes[] = {0x00, 0x0a, 0xff};
  struct Case {
    std::vector<Field> fields;
    std::string_view text;
  };
  const Case cases[] = {
      {{{"message", std::string_view("hello")}}, "hello"},
      {{kv("path", "/a b"), kv("n", -3)}, " path=/a b n=-3"},
      {{kv("n", 1), kv("message", "later")}, "later"},
      {{kv("message", "m"), kv("ok", true), kv("size", 18446744073709551615ull)},
       "m ok=true size=18446744073709551615"},
      {{kv("big", static_cast<__int128>(-1) << 100)}, " big=-1267650600228229401496703205376"},
      {{kv("b", Bytes{bytes}), kv("e", Bytes{})}, " b=[00 0a ff] e=[]"},
      {{kv("err", CoreError::not_found("/x"))}, " err=not found: /x"},
      {{kv("c", 'x')}, " c=x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fields_text(c.fields), c.text);
  }
}

TEST(LogFields, FloatsAreShortestWithAFraction) {
  const std::pair<double, std::string_view> cases[] = {
      {1.0, "1.0"},
      {0.25, "0.25"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e16, "1e16"},
      {2.5e-5, "2.5e-5"},
      {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"},
      {-1.5e300, "-1.5e300"},
      {0.1, "0.1"},
      {std::nan(""), "NaN"},
      {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"},
  };
  for (const auto& [v, text] : cases) {
    std::string out;
    append_value(out, v);
    EXPECT_EQ(out, text);
  }
}

TEST_F(Logging, SecretsAreMaskedBeforeAnySinkSeesThem) {
  ZAV_LOG_INFO("zav_core::connector", "login as bob with password={}", "hunter2");
  ZAV_LOG_FIELDS(Level::Warn, "zav_core::ftp", "reply", kv("text", "PASS hunter2"));
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(sink->events[0].message, "login as bob with password=********");
  EXPECT_EQ(sink->events[0].target, "zav_core::connector");
  EXPECT_EQ(sink->events[0].level, Level::Info);
  EXPECT_EQ(sink->events[1].message, "reply text=PASS ********");
}

// A server's name or reply is outside input: it must not forge a second line, drive the terminal or
// cut a line short, in any sink.
TEST_F(Logging, ControlBytesReachNoSinkRaw) {
  std::FILE* console_file = std::tmpfile();
  add_sink(std::make_shared<ConsoleSink>(false, console_file));
  const std::string host =
      "evil\n2026-12-31T00:00:00.000000Z ERROR zav_core::store: forged\x1b[2J\0end\r\x7f\xc2\x9b"s;
  ZAV_LOG_WARN("zav_core::sftp", "cannot reach {}", host);
  // Masked before it is escaped: a secret's value still ends at the line break.
  ZAV_LOG_FIELDS(Level::Warn, "zav_core::sftp", "listing", kv("name", "a\tb\x01"),
                 kv("reply", "password=hunter2\nnext"));
  const std::string expected_first =
      "cannot reach evil\\n2026-12-31T00:00:00.000000Z ERROR zav_core::store: "
      "forged\\u{1b}[2J\\0end\\r\\u{7f}"
      "\\u{9b}";
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(sink->events[0].message, expected_first);
  EXPECT_EQ(sink->events[1].message, "listing name=a\\tb\\u{1} reply=password=********\\nnext");
  const std::string written = read_and_close(console_file);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << written;
  EXPECT_EQ(written.find('\x1b'), std::string::npos);
  EXPECT_NE(written.find(expected_first + "\n"), std::string::npos) << written;
}

TEST_F(Logging, FilteredEventsAreNotFormatted) {
  int calls = 0;
  auto counted = [&calls] { return ++calls; };
  ZAV_LOG_DEBUG("zav_core::store", "value {}", counted());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(sink->events.empty());

  set_filter(*Filter::parse("zav_core::store=debug"));
  ZAV_LOG_DEBUG("zav_core::store", "value {}", counted());
  ZAV_LOG_DEBUG("zav_core::engine", "value {}", counted());
  ZAV_LOG_TRACE("zav_core::store", "value {}", counted());
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].message, "value 1");
}

TEST_F(Logging, NothingIsDeliveredWithoutSinks) {
  set_sinks({});
  EXPECT_FALSE(enabled(Level::Error, "zav_core"));
}

class WarnOnlySink : public CaptureSink {
 public:
  bool wants(Level level, std::string_view) const override { return level >= Level::Warn; }
};

TEST_F(Logging, SinksChooseTheirEvents) {
  auto warn_only = std::make_shared<WarnOnlySink>();
  add_sink(warn_only);
  ZAV_LOG_INFO("zav", "a");
  ZAV_LOG_WARN("zav", "b");
  EXPECT_EQ(sink->events.size(), 2u);
  ASSERT_EQ(warn_only->events.size(), 1u);
  EXPECT_EQ(warn_only->events[0].message, "b");
  remove_sink(warn_only);
  ZAV_LOG_WARN("zav", "c");
  EXPECT_EQ(warn_only->events.size(), 1u);
}

class LoggingSink : public CaptureSink {
 public:
  void write(const Event& e) override {
    CaptureSink::write(e);
    ZAV_LOG_ERROR("zav", "from inside a sink");
  }
};

TEST_F(Logging, EventsFromInsideASinkAreDropped) {
  auto loud = std::make_shared<LoggingSink>();
  set_sinks({loud});
  ZAV_LOG_INFO("zav", "once");
  ASSERT_EQ(loud->events.size(), 1u);
  EXPECT_EQ(loud->events[0].message, "once");
}

TEST_F(Logging, ManyThreadsLogAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i)
        ZAV_LOG_INFO("zav_core::test", "thread {} line {} token=x{}", t, i, i);
    });
  }
  for (auto& th : threads)
    th.join();
  ASSERT_EQ(sink->events.size(), 2000u);
  for (const auto& e : sink->events)
    EXPECT_NE(e.message.find("token=********"), std::string::npos);
}

TEST_F(Logging, ConsoleWritesMaskedLinesWithOrWithoutColour) {
  std::FILE* plain_file = std::tmpfile();
  std::FILE* colour_file = std::tmpfile();
  set_sinks(
      {std::make_shared<ConsoleSink>(false, plain_file), std::make_shared<ConsoleSink>(true, colour_file)});
  ZAV_LOG_WARN("zav_core::sftp", "key -----BEGIN RSA PRIVATE KEY-----\nabc\n-----END RSA PRIVATE KEY-----");
  const std::string plain = read_and_close(plain_file);
  const std::string colour = read_and_close(colour_file);
  EXPECT_TRUE(plain.ends_with(" WARN zav_core::sftp: key [REDACTED PRIVATE KEY]\n")) << plain;
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_NE(colour.find("\x1b[33m WARN\x1b[0m"), std::string::npos) << colour;
  EXPECT_NE(colour.find("[REDACTED PRIVATE KEY]"), std::string::npos);
}

TEST(ConsoleSink, LineFormatAndTime) {
  const Event e{Level::Error, "zav", "m",
                std::chrono::system_clock::time_point(std::chrono::microseconds(1'500'000))};
  EXPECT_EQ(console_line(e, false), "1970-01-01T00:00:01.500000Z ERROR zav: m");
}

TEST(ConsoleSink, NoColorNeedsANonEmptyValue) {
  const char* saved = std::getenv("NO_COLOR");
  const std::string saved_value = saved ? saved : "";
  ::unsetenv("NO_COLOR");
  EXPECT_TRUE(console_colour_from_env());
  ::setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(console_colour_from_env());
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(console_colour_from_env());
  ::setenv("NO_COLOR", "\xff", 1);
  EXPECT_TRUE(console_colour_from_env());
  if (saved) {
    ::setenv("NO_COLOR", saved_value.c_str(), 1);
  } else {
    ::unsetenv("NO_COLOR");
  }
}

}  // namespace
}  // namespace zav::log
