// Closing the main window in-process on a virtual display: held back while the editor is open and
// takes the quit question, let through when the editor cannot take it, and the editor goes with the
// main window.
#include <glib.h>
#include <gtest/gtest.h>

#include <array>

#include "desktop/window_events.hpp"
#include "platform/webview/web_app.hpp"
#include "tests/support/xvfb_display.hpp"

namespace zav::desktop {
namespace {

// index.html listens like the page does; deaf.html has no event entry (an editor that cannot answer).
constexpr std::string_view kPage = R"(<!doctype html><html><body><script>
window.events = [];
window.__zavEmit = (event, payload) => window.events.push(event + " " + payload);
</script></body></html>)";
constexpr std::string_view kDeaf = "<!doctype html><html><body>deaf</body></html>";

const std::array kFiles{
    webview::EmbeddedFile{
        "index.html", "text/html", {reinterpret_cast<const unsigned char*>(kPage.data()), kPage.size()}},
    webview::EmbeddedFile{
        "deaf.html", "text/html", {reinterpret_cast<const unsigned char*>(kDeaf.data()), kDeaf.size()}},
};
const webview::EmbeddedAssets kAssets(kFiles);

class WindowCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    webview::ShellConfig config;
    config.assets = &kAssets;
    config.command_windows = {"main", "editor"};
    auto created = webview::WebApp::create(std::move(config));
    ASSERT_TRUE(created) << created.error().message();
    windows_ = std::move(*created);
    AppParts parts;
    parts.windows = windows_.get();
    app_ = App(std::move(parts));
    webview::WindowEvents events;
    events.page_loaded = [this](std::string_view) {
      if (--loading_ == 0) windows_->quit(0);
    };
    events.close_requested = [this](std::string_view label) { return on_close_requested(app_, label); };
    events.destroyed = [this](std::string_view label) {
      destroyed_.emplace_back(label);
      on_main_destroyed(app_, label);
    };
    windows_->set_window_events(std::move(events));
  }

  static webview::WindowConfig window(std::string label, std::string page = "index.html") {
    webview::WindowConfig config;
    config.label = std::move(label);
    config.page = std::move(page);
    return config;
  }

  // Opens main and editor (the editor showing `editor_page`) and waits for both pages.
  void open(std::string editor_page) {
    loading_ = 2;
    ASSERT_TRUE(windows_->open_window(window("main")));
    ASSERT_TRUE(windows_->open_window(window("editor", std::move(editor_page))));
    ASSERT_EQ(spin(20), 0);
  }

  // Runs the loop until something quits it or `seconds` pass (then 99).
  int spin(unsigned seconds) {
    const guint guard = g_timeout_add_seconds(
        seconds,
        [](gpointer w) {
          static_cast<webview::WebApp*>(w)->quit(99);
          return G_SOURCE_REMOVE;
        },
        windows_.get());
    const int code = windows_->run();
    if (code != 99) g_source_remove(guard);
    return code;
  }

  std::string editor_events() {
    std::string out = "no result";
    windows_->run_script("editor", "return window.events.join(',');", [&](Result<std::string> r) {
      out = r ? *r : r.error().message();
      windows_->quit(0);
    });
    spin(10);
    return out;
  }

  std::unique_ptr<webview::WebApp> windows_;
  App app_;
  int loading_ = 0;
  std::vector<std::string> destroyed_;
};

TEST_F(WindowCloseTest, AnOpenEditorHoldsTheCloseBackAndGetsTheQuitQuestionEachTime) {
  open("index.html");
  for (int i = 0; i < 2; ++i) {
    windows_->request_close("main");
    spin(1);
  }
  // Past the editor's answer time too: a page that took the event keeps the main window open.
  spin(static_cast<unsigned>(kEditorAnswerTime.count()) + 1);
  EXPECT_TRUE(windows_->has_window("main"));
  EXPECT_EQ(editor_events(), R"("app-quit-requested null,app-quit-requested null")");
  EXPECT_TRUE(destroyed_.empty());
}

TEST_F(WindowCloseTest, AnEditorThatCannotTakeTheQuestionLetsTheCloseGoAheadAndGoesWithTheMainWindow) {
  open("deaf.html");
  windows_->request_close("main");
  // The loop ends by itself once both windows are gone.
  EXPECT_EQ(spin(static_cast<unsigned>(kEditorAnswerTime.count()) + 5), 0);
  EXPECT_FALSE(windows_->has_window("main"));
  EXPECT_FALSE(windows_->has_window("editor"));
  EXPECT_EQ(destroyed_, (std::vector<std::string>{"main", "editor"}));
}

TEST_F(WindowCloseTest, TheEditorPageClosesItsOwnWindowAndTheMainWindowStays) {
  open("index.html");
  windows_->run_script(
      "editor", "return await window.webkit.messageHandlers.zav.postMessage({cmd: 'plugin:window|destroy'});",
      [](Result<std::string>) {});
  // The reply goes first, then the window; the main window is untouched.
  for (int i = 0; i < 50 && windows_->has_window("editor"); ++i)
    spin(1);
  EXPECT_FALSE(windows_->has_window("editor"));
  EXPECT_TRUE(windows_->has_window("main"));
  EXPECT_EQ(destroyed_, (std::vector<std::string>{"editor"}));
}

TEST_F(WindowCloseTest, WithoutAnEditorTheMainWindowClosesAndTheEditorsOwnCloseIsLeftAlone) {
  loading_ = 1;
  ASSERT_TRUE(windows_->open_window(window("main")));
  ASSERT_EQ(spin(20), 0);
  windows_->request_close("main");
  EXPECT_EQ(spin(5), 0);
  EXPECT_EQ(destroyed_, (std::vector<std::string>{"main"}));
}

TEST_F(WindowCloseTest, TheEditorsOwnCloseIsHeldBackForItsPageAndGoesAheadWhenThePageIsDeaf) {
  open("index.html");
  windows_->request_close("editor");
  spin(static_cast<unsigned>(kEditorAnswerTime.count()) + 1);
  EXPECT_TRUE(windows_->has_window("editor"));
  EXPECT_EQ(editor_events(), R"("window-close-requested null")");
  windows_->close_window("editor");
  spin(1);

  loading_ = 1;
  ASSERT_TRUE(windows_->open_window(window("editor", "deaf.html")));
  ASSERT_EQ(spin(20), 0);
  windows_->request_close("editor");
  for (int i = 0; i < 10 && windows_->has_window("editor"); ++i)
    spin(1);
  EXPECT_FALSE(windows_->has_window("editor"));
  EXPECT_TRUE(windows_->has_window("main"));
}

TEST_F(WindowCloseTest, EachPageKnowsItsLabelAndOnePageCanSendAnEventToAnother) {
  open("index.html");
  std::string label;
  windows_->run_script("editor", "return window.__zavWindowLabel;", [&](Result<std::string> r) {
    label = r ? *r : r.error().message();
    windows_->quit(0);
  });
  spin(10);
  EXPECT_EQ(label, R"("editor")");
  std::string answer;
  windows_->run_script(
      "editor",
      "return await window.webkit.messageHandlers.zav.postMessage({cmd: 'plugin:event|emit_to', "
      "args: {target: 'main', event: 'editor-saved', payload: {side: 'remote', tabId: 't1'}}});",
      [&](Result<std::string> r) {
        answer = r ? *r : r.error().message();
        windows_->quit(0);
      });
  spin(10);
  EXPECT_EQ(answer, R"("{\"ok\":true,\"value\":null}")");
  std::string main_events;
  // The payload's members may come in another order (the bridge reads it as a JavaScript value).
  windows_->run_script(
      "main",
      "return window.events.map((e) => { const at = e.indexOf(' '); "
      "const p = JSON.parse(e.slice(at + 1)); return [e.slice(0, at), p.tabId, p.side].join(' '); "
      "}).join(',');",
      [&](Result<std::string> r) {
        main_events = r ? *r : r.error().message();
        windows_->quit(0);
      });
  spin(10);
  EXPECT_EQ(main_events, R"("editor-saved t1 remote")");
}

}  // namespace
}  // namespace zav::desktop
