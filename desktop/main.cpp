// zav-courier: the desktop program. Options: --self-check (see ShellOptions), --version, and in
// builds with the test option --automation (WebDriver may drive the window; ZAV_TEST_UPDATE_URL,
// ZAV_TEST_UPDATE_KEY and ZAV_TEST_UPDATE_CA then name the updater's test server and key).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "desktop/commands/app_info.hpp"
#include "desktop/shell.hpp"

int main(int argc, char** argv) {
  zav::desktop::ShellOptions options;
  options.argv.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--self-check") {
      options.self_check = true;
#ifdef ZAV_TEST_AUTOMATION
    } else if (arg == "--automation") {
      options.automation = true;
#endif
    } else if (arg == "--version") {
      std::printf("%s %s\n", std::string(zav::desktop::kProductName).c_str(),
                  std::string(zav::desktop::program_version()).c_str());
      return 0;
    } else {
      std::fprintf(stderr, "usage: %s [--self-check] [--version]\n", argv[0]);
      return 2;
    }
  }
#ifdef ZAV_TEST_AUTOMATION
  // Under automation a test may point the updater at its own server and key.
  const char* url = std::getenv("ZAV_TEST_UPDATE_URL");
  const char* key = std::getenv("ZAV_TEST_UPDATE_KEY");
  if (options.automation && url && *url && key && *key) {
    const char* ca = std::getenv("ZAV_TEST_UPDATE_CA");
    options.test_updater =
        zav::platform::UpdaterConfig{url, key, ca && *ca ? std::optional<std::string>(ca) : std::nullopt};
  }
#endif
  return zav::desktop::run(options);
}
