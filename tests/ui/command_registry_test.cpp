// The command table: dispatching by name, answers and errors as the page receives them, app_info.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "core/async/runtime.hpp"
#include "desktop/commands/app_info.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/registry.hpp"
#include "desktop/self_check.hpp"

namespace zav::desktop {
namespace {

using webview::CommandRequest;
using webview::Reply;
using webview::Responder;

// A request whose answer lands in a future.
struct Call {
  // Members are initialised in this order, so promise must exist before future takes its shared
  // state. They are destroyed in reverse, so a request still unanswered at that point is rejected
  // into a promise that is still alive. The responder holds this, so a Call must stay where it was
  // built.
  std::promise<Reply> promise;
  std::future<Reply> future = promise.get_future();
  CommandRequest request;
  Call(std::string command, std::string args = "{}")
      : request{"main", std::move(command), std::move(args),
                Responder([this](Reply r) { promise.set_value(std::move(r)); })} {}
  Reply reply() {
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // get() empties the future, so reply() may be called once for each Call.
    return future.get();
  }
};

TEST(CommandRegistry, ImmediateCommandsAnswerBeforeDispatchReturns) {
  CommandRegistry registry;
  // Arguments arrive as raw JSON text, so they go into the array as they are, while the window
  // label needs quotes: main and {"x":1} give ["main",{"x":1}].
  registry.add_immediate("echo_args", [](const CommandCall& c) -> Result<std::string> {
    std::string out = "[\"";
    out += c.window;
    out += "\",";
    out += c.args_json;
    out += "]";
    return out;
  });
  Call call("echo_args", R"({"x":1})");
  EXPECT_TRUE(registry.dispatch(call.request));
  // A wait of zero seconds finds the answer only if the handler has already run inside dispatch.
  ASSERT_EQ(call.future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(call.reply(), (Reply{true, R"(["main",{"x":1}])"}));
}

TEST(CommandRegistry, ErrorsReachThePageAsCommandErrorObjects) {
  CommandRegistry registry;
  registry.add_immediate("fails", [](const CommandCall&) -> Result<std::string> {
    return fail(CoreError::path("relative is not an absolute path"));
  });
  Call call("fails");
  ASSERT_TRUE(registry.dispatch(call.request));
  EXPECT_EQ(
      call.reply(),
      (Reply{false, R"({"code":"PATH_INVALID","message":"invalid path: relative is not an absolute path",)"
                    R"("retryable":false})"}));
}

TEST(CommandRegistry, UnknownNamesLeaveTheRequestToTheCaller) {
  CommandRegistry registry;
  register_commands(registry, App{});
  // Lookup is exact: a change of case, a trailing space and an empty name each miss.
  for (std::string name : {"no_such_command", "App_Info", "app_info ", ""}) {
    Call call(name);
    EXPECT_FALSE(registry.dispatch(call.request)) << name;
    // A false return must not use up the responder, because the caller still has to send its own
    // answer through it.
    EXPECT_TRUE(call.request.responder.pending()) << name;
  }
}

TEST(CommandRegistry, ANameIsRegisteredOnce) {
  CommandRegistry registry;
  EXPECT_TRUE(registry.add_immediate("a", [](const CommandCall&) -> Result<std::string> { return "1"; }));
  // The second add is refused and the first handler stays, so the answer below is 1, not 2.
  EXPECT_FALSE(registry.add_immediate("a", [](const CommandCall&) -> Result<std::string> { return "2"; }));
  Call call("a");
  registry.dispatch(call.request);
  EXPECT_EQ(call.reply().json, "1");
}

TEST(CommandRegistry, TaskCommandsRunOnTheRuntimeAndAnswerWhenDone) {
  // Declared first so that it outlives the registry that uses its executor and the calls its tasks
  // answer.
  Runtime runtime(2, 1);
  CommandRegistry registry(runtime.executor());
  ASSERT_TRUE(
      registry.add_task("later", [](CommandCall c) -> Task<Result<std::string>> { co_return c.args_json; }));
  ASSERT_TRUE(registry.add_task("later_fails", [](CommandCall) -> Task<Result<std::string>> {
    co_return fail(CoreError::cancelled());
  }));
  Call ok("later", "[1,2]");
  Call failed("later_fails");
  ASSERT_TRUE(registry.dispatch(ok.request));
  ASSERT_TRUE(registry.dispatch(failed.request));
  EXPECT_EQ(ok.reply(), (Reply{true, "[1,2]"}));
  const Reply f = failed.reply();
  EXPECT_FALSE(f.ok);
  EXPECT_NE(f.json.find(R"("code":"CANCELLED")"), std::string::npos) << f.json;
}

TEST(CommandRegistry, TaskCommandsNeedAnExecutor) {
  // Without an executor a task is refused at registration, not later at dispatch, and its name
  // does not enter the table.
  CommandRegistry registry;
  EXPECT_FALSE(registry.add_task("t", [](CommandCall) -> Task<Result<std::string>> { co_return "1"; }));
  EXPECT_FALSE(registry.contains("t"));
}

TEST(AppInfo, AnswersVersionPlatformAndDataFolderInOrder) {
  EXPECT_EQ(
      app_info_json(std::filesystem::path("/home/u/.local/share/com.zavcourier.desktop")),
      R"({"version":"0.3.7","platform":"linux","data_dir":"/home/u/.local/share/com.zavcourier.desktop"})");
  EXPECT_EQ(app_info_json(std::nullopt), R"({"version":"0.3.7","platform":"linux","data_dir":""})");
  // The byte 0xFF is not valid UTF-8 and comes out as U+FFFD, the bytes EF BF BD. They stand in an
  // ordinary literal because a raw one would keep the escapes as text.
  EXPECT_EQ(app_info_json(std::filesystem::path("/d/\"q\"/\xff")),
            R"({"version":"0.3.7","platform":"linux","data_dir":"/d/\"q\"/)"
            "\xEF\xBF\xBD"
            R"("})");
}

TEST(AppInfo, TheCommandTableAnswersIt) {
  CommandRegistry registry;
  register_commands(registry, App{});
  Call call("app_info");
  ASSERT_TRUE(registry.dispatch(call.request));
  const Reply r = call.reply();
  EXPECT_TRUE(r.ok);
  // Only the beginning is compared, which leaves the data folder's value open.
  EXPECT_TRUE(r.json.starts_with(R"({"version":"0.3.7","platform":"linux","data_dir":")")) << r.json;
}

TEST(SelfCheck, PassesOnlyWhenThePageShowsThisVersion) {
  EXPECT_TRUE(self_check_passed(R"("ready 0.3.7")"));
  for (const char* other : {R"("ready 0.3.6")", R"("failed Command app_info not found")",
                            R"("timeout loading")", "null", R"("ready 0.3.7 ")"})
    EXPECT_FALSE(self_check_passed(other)) << other;
}

}  // namespace
}  // namespace zav::desktop
