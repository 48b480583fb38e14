// The web-view layer in-process, on a virtual display: a test page served from the program's
// scheme calls the bridge, receives events, and tries to leave its origin.
#include <glib.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <array>
#include <future>
#include <thread>

#include "core/async/runtime.hpp"
#include "platform/webview/web_app.hpp"
#include "tests/ui/web_app_harness.hpp"

namespace zav::webview {
namespace {

// The test page: records events, and offers call(cmd, args) that sends a raw message to the bridge.
constexpr std::string_view kPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
window.inlineRan = true;
window.events = [];
window.__zavEmit = (event, payload) => window.events.push([event, JSON.parse(payload)]);
window.call = async (message) => JSON.parse(await window.webkit.messageHandlers.zav.postMessage(message));
</script></body></html>)";
constexpr std::string_view kScript = "export const x = 1;\n";

// The byte views point into the two constexpr literals, which live as long as the program. size()
// leaves out the closing zero, so a fetched file holds exactly the text written above.
const std::array kFiles{
    EmbeddedFile{"index.html",
                 "text/html; charset=utf-8",
                 {reinterpret_cast<const unsigned char*>(kPage.data()), kPage.size()}},
    EmbeddedFile{"assets/a.js",
                 "text/javascript; charset=utf-8",
                 {reinterpret_cast<const unsigned char*>(kScript.data()), kScript.size()}},
};
const EmbeddedAssets kAssets(kFiles);

// The harness is a protected base, so the tests call eval(), spin(), app() and refused() directly,
// while the start() and open() below hide the harness's own. Each test gets a fresh fixture and
// with it a fresh app and an empty handled_.
class WebAppTest : public ::testing::Test, protected test::WebAppHarness {
 protected:
  // A WebApp whose handler knows "echo" (answers {"window","args"}), "broken" (a CommandError) and
  // "later" (answered from another thread).
  void start(std::string content_policy = "") {
    ShellConfig config;
    config.assets = &kAssets;
    config.content_policy = std::move(content_policy);
    // Only the window labelled "main" may call commands; the test that opens "preview" depends on
    // this list.
    config.command_windows = {"main"};
    WebAppHarness::start(std::move(config), [this](CommandRequest& r) {
      // Noted before the name is looked at, so an unknown command is listed too. A message turned
      // down before it gets to the handler leaves no entry.
      handled_.push_back(r.command);
      if (r.command == "echo") {
        // The arguments are spliced in as the raw JSON text the bridge passed, so the reply shows
        // exactly what the handler was given.
        r.responder.resolve(R"({"window":")" + r.window + R"(","args":)" + r.args_json + "}");
      } else if (r.command == "broken") {
        r.responder.reject(R"({"code":"NOT_FOUND","message":"not found: x","retryable":false})");
      } else if (r.command == "later") {
        // The responder moves into the thread because the answer is given after the handler may
        // have returned. Returning true below means "taken", not "answered".
        std::thread([responder = std::move(r.responder)]() mutable {
          responder.resolve("\"from a thread\"");
        }).detach();
      } else {
        // False means the command is unknown; the page then reads "Command nope not found" for
        // "nope".
        return false;
      }
      return true;
    });
  }

  // ASSERT_TRUE returns from the function it stands in, which therefore has to be void; this
  // wrapper also hides the harness's bool version.
  void open(const std::string& label) { ASSERT_TRUE(WebAppHarness::open(label)) << "the page did not load"; }

  // The names of the commands that reached the handler, in the order they came.
  std::vector<std::string> handled_;
};

TEST_F(WebAppTest, TheOwnPageCallsCommandsAndGetsTheirAnswers) {
  start();
  open("main");
  EXPECT_EQ(app().page_uri("main"), "zav://localhost/index.html");
  struct Case {
    std::string_view message;
    std::string_view reply;
  };
  // Each message is a JavaScript expression, not JSON, and is pasted into call(...) as it stands.
  // Replies are compared as exact text, so the order of members counts. Absent args reach the
  // handler as {}, but args of another type are an error.
  const Case cases[] = {
      {R"({cmd: "echo", args: {a: [1, "x"]}})",
       R"({"ok":true,"value":{"window":"main","args":{"a":[1,"x"]}}})"},
      {R"({cmd: "echo"})", R"({"ok":true,"value":{"window":"main","args":{}}})"},
      {R"({cmd: "broken"})",
       R"({"ok":false,"error":{"code":"NOT_FOUND","message":"not found: x","retryable":false}})"},
      {R"({cmd: "later"})", R"({"ok":true,"value":"from a thread"})"},
      {R"({cmd: "nope"})", R"({"ok":false,"error":"Command nope not found"})"},
      {R"("echo")",
       R"({"ok":false,"error":"invalid command request: expected an object with a text member cmd"})"},
      {R"({cmd: 7})",
       R"({"ok":false,"error":"invalid command request: expected an object with a text member cmd"})"},
      {R"({cmd: "echo", args: [1]})",
       R"({"ok":false,"error":"invalid args for command echo: expected an object"})"},
      {R"({cmd: "echo", args: "x"})",
       R"({"ok":false,"error":"invalid args for command echo: expected an object"})"},
  };
  // For the second case the page runs: return await call({cmd: "echo"}); and eval() waits for the
  // promise, which also covers the answer that "later" gives from its thread.
  for (const auto& c : cases)
    EXPECT_EQ(eval("main", "return await call(" + std::string(c.message) + ");"), c.reply) << c.message;
  // Nine messages were sent and five arrived: the four malformed ones are answered without the
  // handler being called.
  EXPECT_EQ(handled_, (std::vector<std::string>{"echo", "echo", "broken", "later", "nope"}));
}

TEST_F(WebAppTest, AWindowNotNamedForCommandsIsRefused) {
  start();
  open("preview");
  EXPECT_EQ(eval("preview", R"(return await call({cmd: "echo"});)"),
            R"({"ok":false,"error":"Command echo not allowed by ACL"})");
  // The refusal comes before the handler, not from it.
  EXPECT_TRUE(handled_.empty());
}

TEST_F(WebAppTest, ThePageCannotLeaveItsOrigin) {
  start();
  open("main");
  // The pause keeps the script, and so eval(), waiting while the navigation is attempted, so that
  // the attempts are decided one after another and refused() has a fixed order.
  constexpr std::string_view kSettle = "await new Promise((r) => setTimeout(r, 300));";
  // The same scheme is not enough to stay: another host or a port on the same host counts as a
  // different origin, and so does about:blank.
  for (std::string_view target :
       {"http://example.com/", "zav://other/", "zav://localhost:8443/", "about:blank"})
    eval("main", "location.href = \"" + std::string(target) + "\";" + std::string(kSettle));
  eval("main", R"(const a = document.createElement("a"); a.href = "https://example.com/x";
                  document.body.appendChild(a); a.click();)" +
                   std::string(kSettle));
  eval("main", R"(const frame = document.createElement("iframe"); frame.src = "data:text/html,<p>foreign</p>";
                  document.body.appendChild(frame);)" +
                   std::string(kSettle));
  // A new window is denied even for the page's own address. The list below has no entry for it.
  EXPECT_EQ(eval("main", R"(return window.open("zav://localhost/index.html") === null;)"), "true");
  EXPECT_EQ(refused(), (std::vector<std::string>{"http://example.com/", "zav://other/",
                                                 "zav://localhost:8443/", "about:blank",
                                                 "https://example.com/x", "data:text/html,<p>foreign</p>"}));
  EXPECT_EQ(app().page_uri("main"), "zav://localhost/index.html");
  // After all the attempts the same page is still loaded and its bridge still answers.
  EXPECT_EQ(eval("main", R"(return await call({cmd: "echo"});)"),
            R"({"ok":true,"value":{"window":"main","args":{}}})");
}

TEST_F(WebAppTest, EventsReachThePageInOrder) {
  start();
  open("main");
  // The quotes and the closing script tag in the text would break a payload pasted into a script
  // without escaping. __zavEmit takes it as a string and parses it.
  app().emit("main", "engine", R"({"type":"queue_changed","text":"a \"quoted\" </script> line"})");
  app().emit("elsewhere", "engine", "1");  // no such window: dropped
  app().emit_all("log", "[1,2]");
  // The quit is requested before the loop runs, and spin() must still end by it and not by its
  // time limit.
  app().quit(0);
  ASSERT_TRUE(spin());
  EXPECT_EQ(eval("main", "return window.events;"),
            R"([["engine",{"type":"queue_changed","text":"a \"quoted\" </script> line"}],["log",[1,2]]])");
}

TEST_F(WebAppTest, ServesTheEmbeddedFilesWithTheContentPolicy) {
  // With the inline script blocked, window.call and window.events do not exist in this test, so
  // the scripts below use only what the browser itself offers.
  start("default-src 'self'");
  open("main");
  // The policy forbids the page's inline script; the page's own files still load.
  EXPECT_EQ(eval("main", "return window.inlineRan === undefined;"), "true");
  EXPECT_EQ(eval("main", R"(
    const r = await fetch("/assets/a.js");
    return [r.status, r.headers.get("content-type"), await r.text()];)"),
            R"([200,"text/javascript; charset=utf-8","export const x = 1;\n"])");
  // A missing file has to make fetch() itself fail. A response with an error status would still
  // resolve and give "loaded".
  EXPECT_EQ(eval("main", R"(
    try { await fetch("/missing.js"); return "loaded"; } catch (e) { return "refused"; })"),
            R"("refused")");
}

TEST_F(WebAppTest, CoroutinesAwaitMainThreadWorkAndResumeOnTheirExecutor) {
  start();
  open("main");
  Runtime runtime(2, 1);
  struct Seen {
    bool started_off_main = false, work_on_main = false, resumed_off_main = false;
    std::string script;
  };
  // Carries the findings from the runtime's thread to the test's thread, where the expectations
  // are checked.
  std::promise<Seen> seen;
  boost::asio::co_spawn(
      runtime.executor(),
      [&]() -> Task<void> {
        Seen s;
        s.started_off_main = !on_main_thread();
        // The thread is looked up inside the callable, so the answer tells where on_main ran it,
        // not where the coroutine was.
        std::move_only_function<void(Done<bool>)> check_thread = [](Done<bool> done) {
          done(on_main_thread());
        };
        s.work_on_main = co_await on_main<bool>(std::move(check_thread));
        std::move_only_function<void(Done<Result<std::string>>)> ask_script =
            [&](Done<Result<std::string>> done) {
              // done travels on with the script, so the coroutine resumes when the script's result
              // arrives and not when this callable returns.
              app().run_script("main", "return 6 * 7;", std::move(done));
            };
        auto script = co_await on_main<Result<std::string>>(std::move(ask_script));
        s.resumed_off_main = !on_main_thread();
        // A failed script leaves its error text here, which then shows up in the comparison with
        // "42".
        s.script = script ? *script : script.error().message();
        // Set before the quit, so the value is ready once spin() has returned.
        seen.set_value(s);
        app().quit(0);
      },
      boost::asio::detached);
  // The loop has to run before the future is waited for: both on_main steps need this thread, and
  // blocking it first would leave the coroutine waiting for ever.
  ASSERT_TRUE(spin());
  const Seen s = seen.get_future().get();
  EXPECT_TRUE(s.started_off_main);
  EXPECT_TRUE(s.work_on_main);
  EXPECT_TRUE(s.resumed_off_main);
  EXPECT_EQ(s.script, "42");
}

}  // namespace
}  // namespace zav::webview
