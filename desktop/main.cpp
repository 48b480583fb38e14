// zav-courier: the desktop program. Options: --self-check (see ShellOptions), --version.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/log/console_sink.hpp"
#include "core/log/logger.hpp"
#include "desktop/commands/app_info.hpp"
#include "desktop/shell.hpp"

int main(int argc, char** argv) {
  zav::desktop::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--self-check") {
      options.self_check = true;
    } else if (arg == "--version") {
      std::printf("%s %s\n", std::string(zav::desktop::kProductName).c_str(),
                  std::string(zav::desktop::kVersion).c_str());
      return 0;
    } else {
      std::fprintf(stderr, "usage: %s [--self-check] [--version]\n", argv[0]);
      return 2;
    }
  }
  const char* directives = std::getenv("ZAV_LOG");
  auto filter = zav::log::Filter::parse(directives && *directives ? directives : "info");
  zav::log::set_filter(filter ? std::move(*filter) : *zav::log::Filter::parse("info"));
  zav::log::add_sink(std::make_shared<zav::log::ConsoleSink>(zav::log::console_colour_from_env()));
  return zav::desktop::run_shell(options);
}
