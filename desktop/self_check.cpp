#include "desktop/self_check.hpp"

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
    return state + " " + (field ? field.textContent : "");
  }
  if (Date.now() > deadline) return "timeout " + state;
  await new Promise((resolve) => setTimeout(resolve, 50));
}
)js";
}

bool self_check_passed(std::string_view script_result_json) {
  return script_result_json == json::quoted("ready " + std::string(kVersion));
}

}  // namespace zav::desktop
