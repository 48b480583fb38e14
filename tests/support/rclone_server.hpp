// A second WebDAV server for the tests of one binary: `rclone serve webdav` over a temporary
// folder on a free port of 127.0.0.1, behind Basic login kRcloneUser/kRclonePassword, started on
// first use and stopped when the binary exits. Throws (with its log) when it cannot start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zav::test {

inline constexpr std::string_view kRcloneUser = "courier";
inline constexpr std::string_view kRclonePassword = "rc-s3cret";

struct RcloneServer {
  std::uint16_t port = 0;
  std::filesystem::path dir;  // what the server serves at "/"
};

const RcloneServer& rclone_webdav_server();

}  // namespace zav::test
