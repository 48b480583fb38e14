// The device tests' peer: our stand-in for the organisation server's call endpoint
// (tests/support/fake_org_server.py), started once per binary on a free port. Each test uses
// machine names of its own; a name's prefix picks a canned reply (see the script).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/fs/device/device_fs.hpp"
#include "core/json/json.hpp"
#include "core/net/http_helpers.hpp"
#include "tests/support/server_process.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {

inline constexpr std::string_view kDeviceToken = "org-session-t0ken";

struct FakeOrgServer {
  TempDir dir;
  std::uint16_t port = 0;
  std::unique_ptr<ServerProcess> process;

  FakeOrgServer() {
    port = free_port();
    std::filesystem::create_directories(dir.path() / "machines");
    process = std::make_unique<ServerProcess>(
        std::vector<std::string>{"python3", std::string(ZAV_SOURCE_DIR) + "/tests/support/fake_org_server.py",
                                 std::to_string(port), (dir.path() / "machines").string(),
                                 std::string(kDeviceToken)},
        dir.path() / "server.out");
    process->wait_for_port(port);
  }
  std::string endpoint(std::string_view machine) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/api/v1/remote/" + std::string(machine) + "/call";
  }
  std::filesystem::path disk(std::string_view machine) const { return dir.path() / "machines" / machine; }
};

inline const FakeOrgServer& fake_org_server() {
  static FakeOrgServer server;
  return server;
}

inline DeviceConnectArgs device_args(asio::any_io_executor ex, std::string_view machine,
                                     std::string_view token = kDeviceToken) {
  auto client = build_http_client(std::move(ex), std::chrono::seconds(5));
  if (!client) throw std::runtime_error(client.error().message());
  return DeviceConnectArgs{fake_org_server().endpoint(machine), std::string(token), "My laptop",
                           std::move(*client)};
}

// A machine name unique within the run, beginning with `mode`.
inline std::string fresh_machine(std::string_view mode) {
  static std::atomic<int> n{0};
  return std::string(mode) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

}  // namespace zav::test
