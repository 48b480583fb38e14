#include "tests/support/xvfb_display.hpp"

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>

namespace zav::test {

XvfbDisplay::XvfbDisplay() {
  // -displayfd 1: Xvfb writes the display number it took to standard output (the log) when ready.
  // -noreset: a program started just as the last client leaves could not open the display.
  server_ = std::make_unique<ServerProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x1024x24"},
      dir_.path() / "xvfb.log");
  static const std::regex number_line(R"((?:^|\n)(\d+)\n)");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::smatch m;
  std::string log;
  while (std::chrono::steady_clock::now() < limit) {
    log = server_->log_text();
    if (std::regex_search(log, m, number_line)) {
      name_ = ":" + m[1].str();
      ::setenv("DISPLAY", name_.c_str(), 1);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("Xvfb did not report a display:\n" + log);
}

}  // namespace zav::test
