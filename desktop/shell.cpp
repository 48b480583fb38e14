#include "desktop/shell.hpp"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdio>

#include "core/async/runtime.hpp"
#include "desktop/commands/app_info.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/page/page_assets.hpp"
#include "desktop/self_check.hpp"
#include "platform/webview/web_app.hpp"

namespace zav::desktop {

namespace {

constexpr std::string_view kMainWindow = "main";

// Prints the self-check's outcome (one line on standard output) and ends the program with it.
void finish_self_check(webview::WebApp& app, const Result<std::string>& outcome) {
  const bool passed = outcome && self_check_passed(*outcome);
  const std::string shown = outcome ? *outcome : outcome.error().message();
  std::printf("self-check %s: the page shows %s\n", passed ? "passed" : "failed", shown.c_str());
  std::fflush(stdout);
  app.quit(passed ? 0 : 1);
}

}  // namespace

int run_shell(const ShellOptions& options) {
  Runtime runtime;
  CommandRegistry registry(runtime.executor());
  register_commands(registry);

  webview::ShellConfig config;
  config.assets = &page_assets();
  config.content_policy = kContentPolicy;
  config.command_windows = {std::string(kMainWindow), "editor"};
  config.page_console_to_stdout = options.self_check;
  auto created = webview::WebApp::create(std::move(config));
  if (!created) {
    std::fprintf(stderr, "%s: %s\n", std::string(kProductName).c_str(), created.error().message().c_str());
    return 1;
  }
  webview::WebApp& app = **created;
  app.set_command_handler(
      [&registry](webview::CommandRequest& request) { return registry.dispatch(request); });

  asio::steady_timer watchdog(runtime.io());
  if (options.self_check) {
    bool started = false;
    webview::WindowEvents events;
    events.page_loaded = [&app, &started](std::string_view label) {
      if (label != kMainWindow || started) return;
      started = true;
      app.run_script(label, self_check_script(),
                     [&app](Result<std::string> outcome) { finish_self_check(app, outcome); });
    };
    app.set_window_events(std::move(events));
    watchdog.expires_after(std::chrono::seconds(60));
    watchdog.async_wait([&app](boost::system::error_code ec) {
      if (ec) return;
      finish_self_check(app, fail(CoreError::invalid("nothing within 60 s")));
    });
  }

  webview::WindowConfig window;
  window.label = kMainWindow;
  window.title = kProductName;
  window.width = 1280;
  window.height = 820;
  window.min_width = 900;
  window.min_height = 600;
  if (auto opened = app.open_window(window); !opened) {
    std::fprintf(stderr, "%s: %s\n", std::string(kProductName).c_str(), opened.error().message().c_str());
    return 1;
  }
  const int code = app.run();
  watchdog.cancel();
  return code;
}

}  // namespace zav::desktop
