// The command table: recognising names, unpacking arguments by key with the page's texts, sync and
// task commands, state objects, answers and errors as the page receives them, app_info.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "core/async/runtime.hpp"
#include "desktop/commands/app_info.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/registry.hpp"

namespace zav::test_commands {

// Each kind of field meets a different reading rule. A request without id or remember is refused,
// while an absent secret or since reads as empty and is written back as null.
struct ProbeArgs {
  std::string id;
  std::optional<std::string> secret;
  bool remember = false;
  // The 16-bit type sets the range the reader enforces: 70000 and -1 are refused as invalid
  // values, and 22.0 is refused as the wrong type although it is a whole number.
  std::uint16_t port = 0;
  std::optional<std::int64_t> since;
  std::vector<std::string> targets;
};

struct Echo {
  std::string window;
  ProbeArgs args;
};

struct Counter {
  std::atomic<int> calls{0};
};

}  // namespace zav::test_commands

template <>
struct zav::json::Record<zav::test_commands::ProbeArgs> {
  static constexpr std::string_view name = "ProbeArgs";
  // The order here is the order in which arguments are read and answers are written. With
  // {"port":70000,"remember":1} the missing id is reported, not the bad port, because id stands
  // first.
  static auto fields() {
    using A = zav::test_commands::ProbeArgs;
    // The defaulted mark lets a request leave targets out: it then reads as an empty list and is
    // written back as [] instead of being refused as a missing key.
    return std::tuple{
        field("id", &A::id),     field("secret", &A::secret), field("remember", &A::remember),
        field("port", &A::port), field("since", &A::since),   field("targets", &A::targets, defaulted)};
  }
};
template <>
struct zav::json::Record<zav::test_commands::Echo> {
  // This name reaches the page's type descriptions: a command answering a vector of these records
  // is described as Echo[].
  static constexpr std::string_view name = "Echo";
  static auto fields() {
    using E = zav::test_commands::Echo;
    return std::tuple{field("window", &E::window), field("args", &E::args)};
  }
};
template <>
struct zav::desktop::StateParam<zav::test_commands::Counter> {
  // The text appears in the answer when no Counter has been registered with the app: state
  // `counter` of command `count_now` is not registered.
  static constexpr std::string_view name = "counter";
};

namespace zav::test_commands {
namespace {

using desktop::App;
using desktop::AppParts;
using desktop::CommandContext;
using desktop::CommandRegistry;
using desktop::NoArgs;
using webview::CommandRequest;
using webview::Reply;
using webview::Responder;

// Counts the runs of the echo and echo_later bodies. It is atomic because echo_later runs on the
// runtime while the test thread reads it, and it is shared by the tests of this process, so
// compare it before and after a call rather than with a fixed number.
std::atomic<int> g_bodies{0};

// Sends back the window and the unpacked arguments, so a test can read from the answer exactly
// what the body was given.
Result<Echo> echo(CommandContext& ctx, ProbeArgs args) {
  ++g_bodies;
  return Echo{ctx.window, std::move(args)};
}
Task<Result<Echo>> echo_later(CommandContext& ctx, ProbeArgs args) {
  ++g_bodies;
  co_return Echo{ctx.window, std::move(args)};
}
Result<std::string> fails(CommandContext&) {
  return fail(CoreError::path("relative is not an absolute path"));
}
Task<Result<std::vector<int>>> fails_later(CommandContext&, NoArgs) {
  co_return fail(CoreError::cancelled());
}
// An empty success carries no value, and the page receives it as the JSON text null.
Task<Status> nothing_later(CommandContext&) {
  co_return Status{};
}
Result<int> throws(CommandContext&) {
  throw std::runtime_error("out of luck");
}
// The co_return is never reached, but its presence makes this function a coroutine. Without it the
// exception would leave the plain call itself instead of being raised inside the running task.
Task<Result<int>> throws_later(CommandContext&) {
  throw std::runtime_error("out of luck");
  co_return 1;
}
// Wraps a whole record in one argument, so that a repeated key can sit two objects deep and the
// error has to name both the outer argument and the inner field.
struct EchoArgs {
  Echo echo;
};
}  // namespace
}  // namespace zav::test_commands
template <>
struct zav::json::Record<zav::test_commands::EchoArgs> {
  static constexpr std::string_view name = "EchoArgs";
  static auto fields() { return std::tuple{field("echo", &zav::test_commands::EchoArgs::echo)}; }
};
namespace zav::test_commands {
namespace {
Result<Echo> echo_record(CommandContext&, EchoArgs args) {
  return std::move(args.echo);
}
// The template parameter gives the answer's described shape, while the text itself is free. This
// text has a key that Echo lacks and omits fields that Echo would write, so any rereading or
// rewriting on the way out would change it.
Result<desktop::JsonText<std::vector<Echo>>> written_by_hand(CommandContext&) {
  return desktop::JsonText<std::vector<Echo>>{R"([{"window":"w","args":{"id":"x"},"extra":1}])"};
}
// Takes a state object and neither context nor arguments. The increment returns the new value, so
// the first call answers 1.
Result<int> count(Counter& counter) {
  return ++counter.calls;
}
Task<Result<int>> count_later(Counter& counter, NoArgs) {
  co_return ++counter.calls;
}

// A request whose answer lands in a future.
struct Call {
  // Member order matters: the future is taken from the promise, so the promise must be built
  // first. The request is destroyed before both, so a responder still held there never outlives
  // the promise it would fill.
  std::promise<Reply> promise;
  std::future<Reply> future = promise.get_future();
  CommandRequest request;
  // The responder keeps a pointer to this object, so a Call must stay where it is and live until
  // the answer has arrived. The window name "main" is what the echo commands send back.
  explicit Call(std::string command, std::string args = "{}")
      : request{"main", std::move(command), std::move(args),
                Responder([this](Reply r) { promise.set_value(std::move(r)); })} {}
  // A wait of zero seconds only polls. It leaves the answer in the future, so reply() can still
  // take it afterwards.
  bool answered_now() { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Taking the answer uses up the future, so call this once per Call.
  Reply reply() {
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }
};

// Serves sync and task commands alike: it waits for the answer before the local Call goes out of
// scope, which keeps the responder's pointer valid. The name must be known to the table, otherwise
// the expectation fails.
Reply dispatch(const CommandRegistry& registry, std::string command, std::string args = "{}") {
  Call call(std::move(command), std::move(args));
  EXPECT_TRUE(registry.dispatch(call.request));
  return call.reply();
}

class CommandTableTest : public ::testing::Test {
 protected:
  // The registry is given the app before any state is registered. State added to app_ later is
  // still found by the commands, which the counter test relies on.
  CommandTableTest() : registry_(runtime_.executor(), app_) {
    registry_.sync<&echo>("echo_now");
    registry_.task<&echo_later>("echo_later");
    registry_.sync<&fails>("fails_now");
    registry_.task<&fails_later>("fails_later");
    registry_.task<&nothing_later>("nothing_later");
    registry_.sync<&count>("count_now");
    registry_.task<&count_later>("count_later");
    registry_.sync<&throws>("throws_now");
    registry_.sync<&written_by_hand>("written_by_hand");
    registry_.task<&throws_later>("throws_later");
  }
  // Declared ahead of the registry because the constructor takes its executor, and so destroyed
  // after it.
  Runtime runtime_{2, 1};
  App app_{AppParts{}};
  CommandRegistry registry_;
};

TEST_F(CommandTableTest, SyncCommandsAnswerBeforeDispatchReturns) {
  // The unknown key extra is skipped along with its nested value, and the absent secret, since and
  // targets take their empty forms.
  Call call("echo_now", R"({"id":"a","remember":true,"port":22,"extra":{"ignored":[1]}})");
  ASSERT_TRUE(registry_.dispatch(call.request));
  // Checked before reply(), because reply() waits up to ten seconds and would hide an answer that
  // came late.
  ASSERT_TRUE(call.answered_now());
  EXPECT_EQ(call.reply(),
            (Reply{true, R"({"window":"main","args":{"id":"a","secret":null,"remember":true,"port":22,)"
                         R"("since":null,"targets":[]}})"}));
}

TEST_F(CommandTableTest, TaskCommandsRunOnTheRuntimeAndAnswerWhenDone) {
  EXPECT_EQ(
      dispatch(registry_, "echo_later", R"({"id":"b","secret":"s","remember":false,"port":0,"since":-5})"),
      (Reply{true, R"({"window":"main","args":{"id":"b","secret":"s","remember":false,"port":0,)"
                   R"("since":-5,"targets":[]}})"}));
  EXPECT_EQ(dispatch(registry_, "nothing_later"), (Reply{true, "null"}));
}

TEST_F(CommandTableTest, AnswersWrittenByHandGoOutAsTheyAre) {
  EXPECT_EQ(dispatch(registry_, "written_by_hand"),
            (Reply{true, R"([{"window":"w","args":{"id":"x"},"extra":1}])"}));
  // The described shape comes from the type given to JsonText, not from the text, so it has to be
  // checked separately from the answer.
  desktop::PageTypes types;
  const auto shapes = registry_.command_shapes(types);
  const auto it =
      std::find_if(shapes.begin(), shapes.end(), [](const auto& c) { return c.name == "written_by_hand"; });
  ASSERT_NE(it, shapes.end());
  EXPECT_EQ(it->answer, "Echo[]");
}

TEST_F(CommandTableTest, ArgumentsWithARepeatedKeyAreRefusedByTheirReader) {
  // The two id keys stand at opposite ends of the object with valid values between them. Neither
  // the first nor the last value wins; the request is refused.
  EXPECT_EQ(
      dispatch(registry_, "echo_now", R"({"id":"a","remember":true,"port":1,"targets":["x"],"id":"b"})"),
      (Reply{false, json::quoted("invalid args `id` for command `echo_now`: duplicate field `id`")}));
  // A table without a runtime is enough here, since sync commands run inside dispatch.
  CommandRegistry nested;
  nested.sync<&echo_record>("echo_record");
  EXPECT_EQ(
      dispatch(nested, "echo_record", R"({"echo":{"window":"w","args":{"id":"a","id":"b"}}})"),
      (Reply{false, json::quoted("invalid args `echo` for command `echo_record`: duplicate field `id`")}));
}

TEST_F(CommandTableTest, BodyFailuresReachThePageAsCommandErrorObjects) {
  // Errors returned by a body arrive as an object with code, message and retryable. Refused
  // arguments and thrown exceptions arrive as one JSON string instead, so the page can tell the
  // two apart by shape.
  EXPECT_EQ(
      dispatch(registry_, "fails_now"),
      (Reply{false, R"({"code":"PATH_INVALID","message":"invalid path: relative is not an absolute path",)"
                    R"("retryable":false})"}));
  EXPECT_EQ(dispatch(registry_, "fails_later"),
            (Reply{false, R"({"code":"CANCELLED","message":"operation cancelled","retryable":false})"}));
}

TEST_F(CommandTableTest, ABodyThatThrowsAnswersAndLeavesTheTableWorking) {
  // A sync command passes the exception's text on to the page. The task command below answers with
  // a general text that carries neither its name nor the exception's message.
  EXPECT_EQ(dispatch(registry_, "throws_now"), (Reply{false, R"("command throws_now failed: out of luck")"}));
  EXPECT_EQ(dispatch(registry_, "throws_later"), (Reply{false, R"("the command ended without an answer")"}));
  EXPECT_EQ(dispatch(registry_, "nothing_later"), (Reply{true, "null"}));
}

TEST_F(CommandTableTest, ArgumentFailuresArePlainTextsAndTheBodyDoesNotRun) {
  struct Case {
    std::string args;
    std::string text;
  };
  // The braces stand for the command name, filled in below, so that one list of texts serves the
  // sync and the task command.
  const Case cases[] = {
      {R"({"remember":true,"port":1})",
       "invalid args `id` for command `{}`: command {} missing required key id"},
      {R"({"id":null,"remember":true,"port":1})",
       "invalid args `id` for command `{}`: invalid type: null, expected a string"},
      {R"({"id":"a","port":1})",
       "invalid args `remember` for command `{}`: command {} missing required key remember"},
      {R"({"id":"a","remember":"yes","port":1})",
       "invalid args `remember` for command `{}`: invalid type: string \"yes\", expected a boolean"},
      {R"({"id":"a","remember":true,"port":70000})",
       "invalid args `port` for command `{}`: invalid value: integer `70000`, expected u16"},
      {R"({"id":"a","remember":true,"port":-1})",
       "invalid args `port` for command `{}`: invalid value: integer `-1`, expected u16"},
      {R"({"id":"a","remember":true,"port":22.0})",
       "invalid args `port` for command `{}`: invalid type: floating point `22.0`, expected u16"},
      {R"({"id":"a","remember":true,"port":1,"since":1.5})",
       "invalid args `since` for command `{}`: invalid type: floating point `1.5`, expected i64"},
      {R"({"id":"a","remember":true,"port":1,"targets":["x",2]})",
       "invalid args `targets` for command `{}`: invalid type: integer `2`, expected a string"},
      // Left to right in the table's order, not the order of the keys in the request.
      {R"({"port":70000,"remember":1})",
       "invalid args `id` for command `{}`: command {} missing required key id"},
      {R"({"port":70000,"remember":1,"id":"a"})",
       "invalid args `remember` for command `{}`: invalid type: integer `1`, expected a boolean"},
      {"[1]", "invalid args for command {}: expected an object"},
  };
  for (std::string command : {"echo_now", "echo_later"}) {
    for (const Case& c : cases) {
      std::string expected = c.text;
      // Replaces the marker until none is left, because the texts for a missing key hold it twice.
      // The loop ends since the command names contain no braces themselves.
      for (std::size_t at; (at = expected.find("{}")) != std::string::npos;)
        expected.replace(at, 2, command);
      // The bodies count themselves before they answer, so once the reply is here an unchanged
      // count shows that the body was not entered, for the task command too.
      const int before = g_bodies;
      const Reply r = dispatch(registry_, command, c.args);
      EXPECT_EQ(r, (Reply{false, json::quoted(expected)})) << c.args;
      EXPECT_EQ(g_bodies, before) << c.args;
    }
  }
}

TEST_F(CommandTableTest, StateObjectsReachTheirBodiesAndAMissingOneIsNamed) {
  // Nothing is registered yet, so both kinds of command must answer with the name of the state
  // they lack.
  for (std::string command : {"count_now", "count_later"})
    EXPECT_EQ(dispatch(registry_, command),
              (Reply{false, json::quoted("state `counter` of command `" + command + "` is not registered")}));
  // The test keeps its own pointer so it can read the count afterwards. The answers 1 and then 2
  // show that both commands work on this same object.
  auto counter = std::make_shared<Counter>();
  ASSERT_TRUE(app_.manage(counter));
  EXPECT_EQ(dispatch(registry_, "count_now"), (Reply{true, "1"}));
  EXPECT_EQ(dispatch(registry_, "count_later"), (Reply{true, "2"}));
  EXPECT_EQ(counter->calls, 2);
}

TEST_F(CommandTableTest, UnknownNamesLeaveTheRequestToTheCaller) {
  // Near misses of echo_now: another case, a trailing blank, one letter short, and a ninth
  // character that is a zero byte, which a comparison stopping at the terminator would take for a
  // match.
  const std::string names[] = {
      "no_such_command",    "Echo_now", "echo_now ", "echo_no", "", std::string("echo_now\0", 9),
      std::string(200, 'e')};
  for (const std::string& name : names) {
    Call call(name);
    EXPECT_FALSE(registry_.dispatch(call.request)) << name;
    // The responder must be left unanswered, so that the caller can still reply to a request the
    // table does not know.
    EXPECT_TRUE(call.request.responder.pending()) << name;
  }
}

TEST(CommandRegistry, ANameRegisteredTwiceStopsStartUp) {
  CommandRegistry registry;
  registry.sync<&fails>("twice");
  EXPECT_TRUE(registry.status());
  registry.sync<&echo>("twice");
  ASSERT_FALSE(registry.status());
  EXPECT_EQ(registry.status().error().message(), "invalid input: command twice is registered twice");
  // The first registration stays.
  EXPECT_FALSE(dispatch(registry, "twice").ok);
  CommandRegistry events;
  events.event<void>("sites-changed");
  // The payload types differ, but the name alone decides what counts as a repeat.
  events.event<Echo>("sites-changed");
  ASSERT_FALSE(events.status());
  EXPECT_EQ(events.status().error().message(), "invalid input: event sites-changed is registered twice");
}

TEST(CommandRegistry, TheProgramsTableNamesTheStateItsCommandsNeed) {
  CommandRegistry registry;
  desktop::register_commands(registry);
  // Names registered twice would show up in this status, so this also checks that the program's
  // own command names are unique.
  EXPECT_TRUE(registry.status()) << registry.status().error().message();
  const std::pair<std::string, std::string> cases[] = {
      {"get_logs", "state `state` of command `get_logs` is not registered"},
      {"clear_logs", "state `state` of command `clear_logs` is not registered"},
      {"auth_prompt_answer", "state `prompts` of command `auth_prompt_answer` is not registered"},
  };
  for (const auto& [command, text] : cases)
    EXPECT_EQ(dispatch(registry, command, R"({"id":"x"})"), (Reply{false, json::quoted(text)})) << command;
}

// A table given its executors asks for one per task command: commands go to the workers in turn.
TEST(CommandRegistry, EachTaskCommandAsksWhereToRun) {
  Runtime runtime{2, 1};
  int asked = 0;
  auto registry = CommandRegistry::with_executors(
      [&] {
        ++asked;
        return runtime.executor();
      },
      App(AppParts{}));
  registry.task<&nothing_later>("nothing_later");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(dispatch(registry, "nothing_later"), (Reply{true, "null"}));
  // Three dispatches ask exactly three times, so building the table and registering the command
  // ask for no executor.
  EXPECT_EQ(asked, 3);
}

TEST(CommandRegistry, TasksWithoutARuntimeAreRefusedNotLost) {
  CommandRegistry registry;
  registry.task<&nothing_later>("nothing_later");
  // The name is known, so dispatch accepts the request and the refusal comes as an answer. An
  // unknown name would leave the request unanswered instead.
  EXPECT_EQ(dispatch(registry, "nothing_later"),
            (Reply{false, R"("command nothing_later cannot run: no runtime")"}));
}

TEST(AppInfo, AnswersVersionPlatformAndDataFolderInOrder) {
  using desktop::app_info_for;
  // Cuts the answer just before the protocol rows, which is why the expected texts below have no
  // closing brace.
  const auto head = [](const desktop::AppInfo& info) {
    const std::string text = json::write(info);
    return text.substr(0, text.find(R"(,"protocols":)"));
  };
  EXPECT_EQ(
      head(app_info_for(std::filesystem::path("/home/u/.local/share/com.zavcourier.desktop"))),
      R"({"version":"0.3.7","platform":"linux","data_dir":"/home/u/.local/share/com.zavcourier.desktop")");
  EXPECT_EQ(head(app_info_for(std::nullopt)), R"({"version":"0.3.7","platform":"linux","data_dir":"")");
  // Quotes in the path are escaped, and the byte 0xff, which is not valid UTF-8, becomes the
  // replacement character EF BF BD. Those bytes stand in a separate literal because raw strings do
  // not process escapes.
  EXPECT_EQ(head(app_info_for(std::filesystem::path("/d/\"q\"/\xff"))),
            R"({"version":"0.3.7","platform":"linux","data_dir":"/d/\"q\"/)"
            "\xEF\xBF\xBD"
            R"(")");
}

// The page takes ports and allowed options from this answer, so every row must arrive and read
// back as the table holds it.
TEST(AppInfo, CarriesEveryRowOfTheProtocolTable) {
  const std::string text = json::write(desktop::app_info_for(std::nullopt));
  EXPECT_NE(text.find(R"(,"protocols":[{"protocol":"sftp","family":"sftp","default_port":22,"tls":"none",)"
                      R"("proxy":true,"key_login":true,"anonymous":false},)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"({"protocol":"ftps_implicit","family":"ftp","default_port":990,"tls":"implicit",)"
                      R"("proxy":false,"key_login":false,"anonymous":true})"),
            std::string::npos)
      << text;
  auto back = json::read<desktop::AppInfo>(text);
  ASSERT_TRUE(back) << back.error().message();
  // Stops the test on a different row count, since the loop indexes both tables by the same i.
  ASSERT_EQ(back->protocols.size(), kProtocolTable.size());
  for (std::size_t i = 0; i < kProtocolTable.size(); ++i) {
    const ProtocolInfo& want = kProtocolTable[i];
    const ProtocolInfo& got = back->protocols[i];
    EXPECT_EQ(std::tuple(got.protocol, got.family, got.default_port, got.tls, got.proxy_allowed,
                         got.key_login_allowed, got.anonymous_allowed),
              std::tuple(want.protocol, want.family, want.default_port, want.tls, want.proxy_allowed,
                         want.key_login_allowed, want.anonymous_allowed))
        << want.text;
  }
}

TEST(AppInfo, TheCommandTableAnswersItAtOnce) {
  CommandRegistry registry;
  desktop::register_commands(registry);
  Call call("app_info", R"({"unused":1})");
  ASSERT_TRUE(registry.dispatch(call.request));
  // The table here has no runtime, so the answer can only come from a command that runs inside
  // dispatch.
  ASSERT_TRUE(call.answered_now());
  const Reply r = call.reply();
  EXPECT_TRUE(r.ok);
  // Compares only up to the opening quote of data_dir, leaving the folder itself open.
  EXPECT_TRUE(r.json.starts_with(R"({"version":"0.3.7","platform":"linux","data_dir":")")) << r.json;
}

}  // namespace
}  // namespace zav::test_commands
