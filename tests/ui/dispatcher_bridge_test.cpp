// The command table behind the real bridge: the program's own page and configuration (content
// policy, command windows) sends requests through the web view's message handler to the program's table.
// Sync commands answer on the main thread, tasks on the runtime and in either order, argument
// failures come back as plain text, and a window not named for commands is refused.
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

#include "core/async/runtime.hpp"
#include "desktop/app_config.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/page/page_assets.hpp"
#include "platform/webview/main_thread.hpp"
#include "tests/ui/web_app_harness.hpp"

namespace zav::test_bridge {

// ms is unsigned and 32 bits wide, so the JSON values -1 and 1.5 are refused while the arguments
// are read, before the command runs.
struct WaitArgs {
  std::uint32_t ms = 0;
  std::string tag;
};
struct Waited {
  std::string tag;
  bool main_thread = false;
};

}  // namespace zav::test_bridge

// A template of zav::json cannot be specialized inside zav::test_bridge, so that namespace closes
// above and opens again below. The specializations must come before the code that registers the
// command using these types.
template <>
struct zav::json::Record<zav::test_bridge::WaitArgs> {
  static constexpr std::string_view name = "WaitArgs";
  static auto fields() {
    using A = zav::test_bridge::WaitArgs;
    return std::tuple{field("ms", &A::ms), field("tag", &A::tag)};
  }
};
template <>
struct zav::json::Record<zav::test_bridge::Waited> {
  static constexpr std::string_view name = "Waited";
  static auto fields() {
    using W = zav::test_bridge::Waited;
    // This order is the order of the keys in the answer: {"tag":"t","main_thread":false}.
    return std::tuple{field("tag", &W::tag), field("main_thread", &W::main_thread)};
  }
};

namespace zav::test_bridge {
namespace {

Result<bool> where(desktop::CommandContext&) {
  return webview::on_main_thread();
}

// args is taken by value so the coroutine keeps its own copy while it is suspended. The timer uses
// the coroutine's own executor, so the code after the wait resumes on the runtime and main_thread
// comes out false.
Task<Result<Waited>> wait_then_answer(desktop::CommandContext&, WaitArgs args) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(args.ms));
  co_await timer.async_wait(asio::use_awaitable);
  co_return Waited{args.tag, webview::on_main_thread()};
}

class DispatcherBridgeTest : public ::testing::Test, protected test::WebAppHarness {
 protected:
  void SetUp() override {
    // The test commands join the program's own table. Their results are not looked at one by one;
    // status() is checked once after the last, before the app starts.
    desktop::register_commands(registry_);
    registry_.sync<&where>("test_where");
    registry_.task<&wait_then_answer>("test_wait");
    ASSERT_TRUE(registry_.status());
    // The program's own configuration: its page, content policy and command windows.
    webview::ShellConfig config = desktop::build_context(desktop::page_assets(), false).shell;
    start(std::move(config), [this](webview::CommandRequest& request) {
      // Counts the requests the bridge lets through, whether or not the table knows the command.
      ++requests_;
      return registry_.dispatch(request);
    });
  }

  // Sends one raw request from the page and gives the bridge's reply as JSON text.
  std::string call(std::string_view label, std::string_view message) {
    // message is pasted in as JavaScript source, so its keys need no quotes. The reply is parsed
    // here because eval turns the returned value back into JSON text.
    return eval(label, "return JSON.parse(await window.webkit.messageHandlers.zav.postMessage(" +
                           std::string(message) + "));");
  }

  // Must stay above registry_, which is built from its executor.
  Runtime runtime_{2, 1};
  desktop::CommandRegistry registry_{runtime_.executor(), desktop::App(desktop::AppParts{})};
  int requests_ = 0;
};

TEST_F(DispatcherBridgeTest, ThePageReachesSyncAndTaskCommandsWithTheirAnswersAndErrors) {
  ASSERT_TRUE(open("main"));
  EXPECT_EQ(eval("main", R"(const r = JSON.parse(await window.webkit.messageHandlers.zav.postMessage(
                               {cmd: "app_info", args: {}}));
                             return [r.ok, r.value.version, r.value.platform];)"),
            R"([true,"0.3.7","linux"])");
  struct Case {
    std::string_view message;
    std::string_view reply;
  };
  // The unknown key extra is ignored, but a missing tag fails with an error that names it.
  // App_info differs from a known command only in case and is not found.
  const Case cases[] = {
      {R"({cmd: "test_where"})", R"({"ok":true,"value":true})"},
      {R"({cmd: "test_wait", args: {ms: 1, tag: "t", extra: [1]}})",
       R"({"ok":true,"value":{"tag":"t","main_thread":false}})"},
      {R"({cmd: "test_wait", args: {ms: -1, tag: "t"}})",
       R"({"ok":false,"error":"invalid args `ms` for command `test_wait`: invalid value: integer `-1`, expected u32"})"},
      {R"({cmd: "test_wait", args: {ms: 1}})",
       R"({"ok":false,"error":"invalid args `tag` for command `test_wait`: command test_wait missing required key tag"})"},
      {R"({cmd: "test_wait", args: {ms: 1.5, tag: "t"}})",
       R"({"ok":false,"error":"invalid args `ms` for command `test_wait`: invalid type: floating point `1.5`, expected u32"})"},
      {R"({cmd: "App_info"})", R"({"ok":false,"error":"Command App_info not found"})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call("main", c.message), c.reply) << c.message;
}

TEST_F(DispatcherBridgeTest, TasksFinishInEitherOrder) {
  ASSERT_TRUE(open("main"));
  // slow is sent first with 400 ms and fast second with 0 ms, so handling one request at a time
  // would give slow, fast.
  EXPECT_EQ(eval("main", R"(
    const call = async (m) => JSON.parse(await window.webkit.messageHandlers.zav.postMessage(m));
    const order = [];
    const slow = call({cmd: "test_wait", args: {ms: 400, tag: "slow"}}).then((r) => (order.push(r.value.tag), r));
    const fast = call({cmd: "test_wait", args: {ms: 0, tag: "fast"}}).then((r) => (order.push(r.value.tag), r));
    await Promise.all([slow, fast]);
    return order;)"),
            R"(["fast","slow"])");
}

TEST_F(DispatcherBridgeTest, AWindowNotNamedForCommandsNeverReachesTheTable) {
  ASSERT_TRUE(open("preview"));
  // Read after open, so requests the page may send while loading do not matter. An unchanged count
  // at the end shows that the refusal came before the handler.
  const int before = requests_;
  EXPECT_EQ(call("preview", R"({cmd: "app_info", args: {}})"),
            R"({"ok":false,"error":"Command app_info not allowed by ACL"})");
  EXPECT_EQ(call("preview", R"({cmd: "test_wait", args: {ms: 0, tag: "x"}})"),
            R"({"ok":false,"error":"Command test_wait not allowed by ACL"})");
  EXPECT_EQ(requests_, before);
}

}  // namespace
}  // namespace zav::test_bridge
