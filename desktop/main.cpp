// zav-courier: the desktop program. Options: --self-check (see ShellOptions), --version, and in
// builds with the test option --automation (WebDriver may drive the window; ZAV_TEST_UPDATE_URL,
// ZAV_TEST_UPDATE_KEY and ZAV_TEST_UPDATE_CA then name the updater's test server and key). Any
// other argument names a file handed to the program (as a file manager's "open with" does): the
// page offers to upload those files; names that are not files are left out with a line on
// standard error.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "desktop/commands/app_info.hpp"
#include "desktop/shell.hpp"

namespace {

// A file argument as an absolute path, or false when it names no regular file.
bool add_shared_file(zav::desktop::ShellOptions& options, const char* arg) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(arg, ec).lexically_normal();
  if (ec || !std::filesystem::is_regular_file(path, ec)) return false;
  options.shared_files.push_back(path.string());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  zav::desktop::ShellOptions options;
  options.argv.emplace_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with("-")) {
      if (!add_shared_file(options, argv[i])) std::fprintf(stderr, "not a file, left out: %s\n", argv[i]);
      continue;
    }
    options.argv.emplace_back(arg);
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
      std::fprintf(stderr, "usage: %s [--self-check] [--version] [FILE...]\n", argv[0]);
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
