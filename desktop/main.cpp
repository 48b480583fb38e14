// zav-courier: the desktop program. Options: --self-check (see ShellOptions), --version, and in
// builds with the test option --automation (WebDriver may drive the window).
#include <cstdio>
#include <string_view>

#include "desktop/commands/app_info.hpp"
#include "desktop/shell.hpp"

int main(int argc, char** argv) {
  zav::desktop::ShellOptions options;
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
                  std::string(zav::desktop::kVersion).c_str());
      return 0;
    } else {
      std::fprintf(stderr, "usage: %s [--self-check] [--version]\n", argv[0]);
      return 2;
    }
  }
  return zav::desktop::run(options);
}
