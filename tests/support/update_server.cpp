/*
 * Runs a Python https server as a child process, started by the first call that needs it and kept
 * until the test binary exits. One static object holds its folder, port and process, and both
 * update_server() and requests() go through it. Request counts are read from the server's log.
 */
#include "tests/support/update_server.hpp"

#include <fstream>
#include <memory>
#include <sstream>

#include "tests/support/server_process.hpp"
#include "tests/support/test_ca.hpp"

namespace zav::test {

namespace {

struct Running {
  UpdateServer server;
  std::filesystem::path dir;
  std::unique_ptr<ServerProcess> process;

  Running() {
    // The process id keeps test binaries running at the same time apart; a leftover folder of the
    // same name is cleared first.
    dir = std::filesystem::temp_directory_path() / ("zav-update-server-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "root");
    TestCa ca(dir);
    const ServerCert cert = ca.issue("server", {"127.0.0.1", "localhost"});
    server.root = dir / "root";
    server.ca_file = ca.cert();
    start_on_free_ports([&] {
      process.reset();  // an earlier attempt's server, if any, goes first
      server.port = free_port();
      process = std::make_unique<ServerProcess>(
          std::vector<std::string>{
              "/usr/bin/python3", std::string(ZAV_SOURCE_DIR) + "/tests/support/update_server.py",
              std::to_string(server.port), server.root.string(), cert.cert.string(), cert.key.string()},
          dir / "server.log");
      process->wait_for_port(server.port);
    });
  }
  // At the binary's exit: the server first, then its folder.
  ~Running() {
    process.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Running& running() {
  // If the constructor throws, the next call tries again.
  static Running r;
  return r;
}

}  // namespace

std::string UpdateServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port) + std::string(path);
}

int UpdateServer::requests(std::string_view path) const {
  std::istringstream log(running().process->log_text());
  const std::string wanted = "GET " + std::string(path);
  int count = 0;
  // Whole lines are compared: for "/a", "GET /a" counts and "GET /ab" does not.
  for (std::string line; std::getline(log, line);)
    if (line == wanted) ++count;
  return count;
}

const UpdateServer& update_server() {
  return running().server;
}

}  // namespace zav::test
