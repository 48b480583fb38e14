#include "desktop/commands/app_info.hpp"

#include "core/json/escape.hpp"
#include "core/text/utf8_lossy.hpp"
#include "platform/app_dirs.hpp"

namespace zav::desktop {

std::string app_info_json(const std::optional<std::filesystem::path>& data_dir) {
  std::string out = R"({"version":)";
  json::append_quoted(out, kVersion);
  out += R"(,"platform":)";
  json::append_quoted(out, kPlatform);
  out += R"(,"data_dir":)";
  json::append_quoted(out, data_dir ? text::utf8_lossy(data_dir->native()) : std::string());
  out.push_back('}');
  return out;
}

Result<std::string> app_info(const CommandCall&) {
  auto dir = platform::app_data_dir();
  return app_info_json(dir ? std::optional(*dir) : std::nullopt);
}

}  // namespace zav::desktop
