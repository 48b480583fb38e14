/*
 * Drives a web app from a test by running its main loop until an awaited event quits it. start
 * creates the app and sets its handlers, so it must come first. open and eval then each begin one
 * piece of work and block in spin, which succeeds when the loop ends with code 0.
 */
#include "tests/ui/web_app_harness.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include "tests/support/xvfb_display.hpp"

namespace zav::test {
namespace {

// The text of a JSON string as JSON.stringify writes it (only the escapes it uses for these tests).
std::string unquote(std::string_view json) {
  if (json.size() < 2 || json.front() != '"') return "not a string: " + std::string(json);
  std::string out;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    // A backslash takes the next character with it: n becomes a newline, and others stand for
    // themselves, such as an escaped quote.
    if (json[i] == '\\' && i + 2 < json.size()) {
      const char e = json[++i];
      out.push_back(e == 'n' ? '\n' : e);
    } else {
      out.push_back(json[i]);
    }
  }
  return out;
}

}  // namespace

void WebAppHarness::start(webview::ShellConfig config, webview::CommandHandler handler) {
  auto created = webview::WebApp::create(std::move(config));
  ASSERT_TRUE(created) << created.error().message();
  app_ = std::move(*created);
  app_->set_command_handler(std::move(handler));
  webview::WindowEvents events;
  events.page_loaded = [this](std::string_view) { app_->quit(0); };
  events.navigation_refused = [this](std::string_view, std::string_view uri) { refused_.emplace_back(uri); };
  app_->set_window_events(std::move(events));
}

bool WebAppHarness::spin() {
  const guint guard = g_timeout_add_seconds(
      20,
      [](gpointer app) {
        static_cast<webview::WebApp*>(app)->quit(99);
        return G_SOURCE_REMOVE;
      },
      app_.get());
  const int code = app_->run();
  // Code 99 means the guard fired and removed itself, and GLib reports removing a missing source
  // as an error.
  if (code != 99) g_source_remove(guard);
  return code == 0;
}

bool WebAppHarness::open(const std::string& label) {
  webview::WindowConfig window;
  window.label = label;
  if (!app_->open_window(window)) return false;
  return spin();
}

std::string WebAppHarness::eval(std::string_view label, std::string_view body) {
  std::string out = "no result";
  const std::string script = "return JSON.stringify(await (async () => {" + std::string(body) + "})());";
  // A script error also quits with 0, so its text reaches the caller's comparison at once instead
  // of after the 20 second guard.
  app_->run_script(label, script, [&](Result<std::string> r) {
    if (r) r = unquote(*r);
    out = r ? *r : "error: " + r.error().message();
    app_->quit(0);
  });
  EXPECT_TRUE(spin()) << "the script did not finish";
  return out;
}

}  // namespace zav::test
