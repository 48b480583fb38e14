#include "desktop/app_config.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "desktop/commands/app_info.hpp"

namespace zav::desktop {

namespace {

// Takes the first line of the file (one JSON answer per line) and keeps the rest; "null" when
// there is none.
std::string take_first_line(const std::string& path) {
  std::ifstream in(path);
  std::string first;
  if (!std::getline(in, first) || first.empty()) return "null";
  std::stringstream rest;
  rest << in.rdbuf();
  in.close();
  std::ofstream(path, std::ios::trunc) << rest.str();
  return first;
}

}  // namespace

std::string content_policy(std::span<const std::string> script_hashes) {
  std::string scripts = "'self'";
  for (const std::string& hash : script_hashes)
    scripts += " " + hash;
  const std::string media = "zavmedia: http://zavmedia.localhost http://127.0.0.1:*";
  return "default-src 'self'; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: " + media + "; media-src 'self' " + media +
         "; connect-src 'self' ipc: http://ipc.localhost";
}

AppContext build_context(const webview::EmbeddedAssets& assets, bool automation) {
  AppContext context;
  context.shell.assets = &assets;
  context.shell.content_policy = content_policy({});
  context.shell.command_windows = {std::string(kMainWindow), std::string(kEditorWindow)};
  context.shell.automation = {automation, "zav-courier", std::string(program_version())};
  // Under automation a test may answer the file dialogs from a file (WebDriver cannot reach them).
  if (const char* answers = std::getenv("ZAV_TEST_DIALOG_ANSWERS"); automation && answers && *answers)
    context.shell.scripted_dialog_answer = [path = std::string(answers)] { return take_first_line(path); };
  if (const char* agent = std::getenv("ZAV_TEST_USER_AGENT"); automation && agent && *agent)
    context.shell.user_agent = agent;
  context.main_window.label = kMainWindow;
  context.main_window.page = "index.html";
  context.main_window.title = kProductName;
  context.main_window.width = 1280;
  context.main_window.height = 820;
  context.main_window.min_width = 900;
  context.main_window.min_height = 600;
  return context;
}

}  // namespace zav::desktop
