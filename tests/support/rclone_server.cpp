/*
 * Runs one rclone process for the whole test binary, built by the first call to the accessor and
 * kept in a static object. The served folder is made once, while port and process are chosen anew
 * on each start attempt.
 */
#include "tests/support/rclone_server.hpp"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/server_process.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {
namespace {

struct Running {
  // Declared before the process, so it is removed after the server has stopped.
  TempDir dir;
  RcloneServer info;
  std::unique_ptr<ServerProcess> server;

  Running() {
    info.dir = dir.path() / "served";
    std::filesystem::create_directories(info.dir);
    start_on_free_ports([&] {
      server.reset();  // an earlier attempt's server, if any, goes first
      info.port = free_port();
      // With a directory cache time of zero, files a test puts straight into the served folder
      // show up in the next listing.
      server = std::make_unique<ServerProcess>(
          std::vector<std::string>{"rclone", "serve", "webdav", info.dir.string(), "--config",
                                   (dir.path() / "rclone.conf").string(), "--addr",
                                   "127.0.0.1:" + std::to_string(info.port), "--user",
                                   std::string(kRcloneUser), "--pass", std::string(kRclonePassword),
                                   "--dir-cache-time", "0s"},
          dir.path() / "rclone.out");
      server->wait_for_port(info.port);
    });
    std::cerr << "rclone webdav on 127.0.0.1:" << info.port << ", files in " << info.dir << "\n";
  }
};

}  // namespace

const RcloneServer& rclone_webdav_server() {
  static Running running;
  return running.info;
}

}  // namespace zav::test
