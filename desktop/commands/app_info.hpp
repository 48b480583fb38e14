// app_info: what the page learns about the program: {"version","platform","data_dir","protocols"},
// in that order; "protocols" is the protocol table (core/net/protocols.hpp) with each row's
// family, default port, TLS and allowed options, so the page keeps no copy of those facts (its
// labels and select order are its own). Never fails: an application data folder that cannot be
// resolved answers "".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/net/protocols.hpp"
#include "desktop/commands/command_args.hpp"
#include "desktop/commands/command_context.hpp"

namespace zav::desktop {

inline constexpr std::string_view kProductName = "ZAV Courier";
// The version this build reports (desktop/version.cpp: one object per program, so a test build
// with another version shares all the rest).
std::string_view program_version();
// The operating system this build is for.
inline constexpr std::string_view kPlatform = "linux";

struct AppInfo {
  std::string version;
  std::string platform;
  std::string data_dir;                 // "" when the folder cannot be resolved
  std::vector<ProtocolInfo> protocols;  // every row of kProtocolTable, in its order
};

// The answer for a given data folder (none: not resolvable). Bytes of the path that are not UTF-8
// become U+FFFD.
AppInfo app_info_for(const std::optional<std::filesystem::path>& data_dir);

// The command (sync): resolves the application data folder each time.
Result<AppInfo> app_info(CommandContext& ctx, NoArgs);

}  // namespace zav::desktop

// A protocol row as the page reads it (the connection-key name stays in the core).
template <>
struct zav::json::Record<zav::ProtocolInfo> {
  static constexpr std::string_view name = "ProtocolInfo";
  static auto fields() {
    using P = zav::ProtocolInfo;
    return std::tuple{field("protocol", &P::protocol),          field("family", &P::family),
                      field("default_port", &P::default_port),  field("tls", &P::tls),
                      field("proxy", &P::proxy_allowed),        field("key_login", &P::key_login_allowed),
                      field("anonymous", &P::anonymous_allowed)};
  }
};

template <>
struct zav::json::Record<zav::desktop::AppInfo> {
  static constexpr std::string_view name = "AppInfo";
  static auto fields() {
    using A = zav::desktop::AppInfo;
    return std::tuple{field("version", &A::version), field("platform", &A::platform),
                      field("data_dir", &A::data_dir), field("protocols", &A::protocols)};
  }
};
