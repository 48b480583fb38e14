#include "tests/support/s3rver_server.hpp"

#include <iostream>
#include <memory>
#include <stdexcept>

#include "tests/support/server_process.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {
namespace {

struct Running {
  TempDir dir;
  S3rverServer info;
  std::unique_ptr<ServerProcess> node;

  Running() {
    // start.js runs s3rver with its PUT answered only once the object is written (see there).
    const std::filesystem::path dir_of_ours = std::filesystem::path(ZAV_SOURCE_DIR) / "tests/s3/s3rver";
    const std::filesystem::path script = dir_of_ours / "start.js";
    if (!std::filesystem::exists(dir_of_ours / "node_modules/s3rver/bin/s3rver.js"))
      throw std::runtime_error("s3rver is not installed: run scripts/setup.sh (npm ci in tests/s3/s3rver)");
    info.data_dir = dir.path() / "data";
    std::filesystem::create_directories(info.data_dir);
    start_on_free_ports([&] {
      node.reset();  // an earlier attempt's server, if any, goes first
      info.port = free_port();
      node = std::make_unique<ServerProcess>(
          // Its continuation tokens are DES-encrypted, which Node's OpenSSL 3 offers only from the
          // legacy provider: without it every truncated listing page is a 500.
          std::vector<std::string>{"node", "--openssl-legacy-provider", script.string(), "--directory",
                                   info.data_dir.string(), "--address", "127.0.0.1", "--port",
                                   std::to_string(info.port), "--silent"},
          dir.path() / "s3rver.log");
      node->wait_for_port(info.port, std::chrono::seconds(30));
    });
    std::cerr << "s3rver on 127.0.0.1:" << info.port << ", data in " << info.data_dir << "\n";
  }
};

}  // namespace

const S3rverServer& s3rver_server() {
  static Running running;
  return running.info;
}

}  // namespace zav::test
