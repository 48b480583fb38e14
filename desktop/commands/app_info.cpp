/*
 * Builds the page's facts about the program in two steps: the command looks up the data folder,
 * then a function without that lookup turns the folder, or none, into the answer.
 */
#include "desktop/commands/app_info.hpp"

#include "core/text/utf8_lossy.hpp"
#include "platform/app_dirs.hpp"

namespace zav::desktop {

AppInfo app_info_for(const std::optional<std::filesystem::path>& data_dir) {
  return AppInfo{std::string(program_version()),
                 std::string(kPlatform),
                 data_dir ? text::utf8_lossy(data_dir->native()) : std::string(),
                 {kProtocolTable.begin(), kProtocolTable.end()}};
}

Result<AppInfo> app_info(CommandContext&, NoArgs) {
  auto dir = platform::app_data_dir();
  return app_info_for(dir ? std::optional(*dir) : std::nullopt);
}

}  // namespace zav::desktop
