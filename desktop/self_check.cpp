/*
 * Produces the script that reads the page's answer, judges that answer, and measures the process's
 * age from /proc. The script polls every 50 ms and returns a word and a text; self_check_passed
 * accepts just one exact string, so the script's wording and the comparison must change together.
 */
#include "desktop/self_check.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/json/escape.hpp"
#include "desktop/commands/app_info.hpp"

namespace zav::desktop {

std::string_view self_check_script() {
  return R"js(
const deadline = Date.now() + 30000;
for (;;) {
  const root = document.querySelector("[data-app-info]");
  const state = root ? root.getAttribute("data-app-info") : "missing";
  if (state === "ready" || state === "failed") {
    const field = root.querySelector(state === "ready" ? "[data-field=version]" : "[data-field=error]");
    // Two frames later the answer is on the screen.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return state + " " + (field ? field.textContent : "");
  }
  if (Date.now() > deadline) return "timeout " + state;
  await new Promise((resolve) => setTimeout(resolve, 50));
}
)js";
}

std::chrono::milliseconds process_age() {
  // Field 22 of /proc/self/stat: the start time in clock ticks since boot; /proc/uptime: now.
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name may hold ')' too, so the last one is taken; field 3 begins two characters further on.
  const auto close = text.rfind(')');  // the command name may hold spaces
  std::istringstream fields(close == std::string::npos ? std::string() : text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  const double started = std::strtod(field.c_str(), nullptr) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  // With an uptime of 500.25 s, a start at 50000 ticks and 100 ticks a second, this gives 500.25 -
  // 500 = 0.25 s, so 250 ms.
  return std::chrono::milliseconds(static_cast<long long>((uptime - started) * 1000));
}

bool self_check_passed(std::string_view script_result_json) {
  return script_result_json == json::quoted("ready " + std::string(program_version()));
}

}  // namespace zav::desktop
