#include "desktop/commands/app_info.hpp"

#include "core/text/utf8_lossy.hpp"
#include "platform/app_dirs.hpp"

namespace zav::desktop {

std::string app_info_json(const std::optional<std::filesystem::path>& data_dir) {
  return json::write(AppInfo{std::string(kVersion), std::string(kPlatform),
                             data_dir ? text::utf8_lossy(data_dir->native()) : std::string()});
}

Result<std::string> app_info(const CommandCall&) {
  auto dir = platform::app_data_dir();
  return app_info_json(dir ? std::optional(*dir) : std::nullopt);
}

}  // namespace zav::desktop
