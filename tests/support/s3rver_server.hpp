// A real S3 server (s3rver, from tests/s3/s3rver/node_modules) for the S3 tests and benchmark,
// started on first use on a free port of 127.0.0.1 with its data in a temporary folder, stopped
// when the binary exits. It does not check signatures; the keys below are its own defaults.
// Known gap: a folder holding only subfolders (no object of its own) is missing from the listing
// of its parent (s3rver does not descend below a common prefix); stat still finds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zav::test {

inline constexpr std::string_view kS3rverKey = "S3RVER";
inline constexpr std::string_view kS3rverSecret = "S3RVER";

struct S3rverServer {
  std::uint16_t port = 0;
  std::filesystem::path data_dir;
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port); }
};

// Starts the server at the first call; throws (with its log) when it cannot start.
const S3rverServer& s3rver_server();

}  // namespace zav::test
