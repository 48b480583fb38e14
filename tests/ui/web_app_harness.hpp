// Driving a WebApp in-process on the binary's virtual display: open a window, wait for its page,
// run a script in it and read the result. The display is started once for the binary
// (web_app_harness.cpp). Everything here runs on the test's thread, which is the GTK main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/web_app.hpp"

namespace zav::test {

class WebAppHarness {
 public:
  // Creates the app with a command handler; failures are reported as test failures.
  void start(webview::ShellConfig config, webview::CommandHandler handler);
  // Opens a window and waits for its page; false when it did not load within 20 s.
  bool open(const std::string& label);
  // Runs the event loop until something quits it; false after 20 s.
  bool spin();
  // The result of an async script body as JSON text (the page's own JSON.stringify, so members keep
  // their order), or "error: …".
  std::string eval(std::string_view label, std::string_view body);

  webview::WebApp& app() { return *app_; }
  const std::vector<std::string>& refused() const { return refused_; }

 private:
  std::unique_ptr<webview::WebApp> app_;
  std::vector<std::string> refused_;
};

}  // namespace zav::test
