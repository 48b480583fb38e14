// Starting a real server program for the tests of one binary: the process runs with its output in
// a log file, dies with the test binary (parent-death signal) and is stopped (SIGTERM, then
// SIGKILL) when the object is destroyed. Failures to start throw std::runtime_error carrying the
// server's log, so a broken fixture explains itself.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zav::test {

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_port();

// Runs `start`, which picks its ports with free_port and starts and waits for its server, up to
// three times. Under ctest -j another binary's server may take a chosen port before ours binds
// it: the attempt then fails (the port is another program's, or our server ended unable to bind)
// and the next one picks new ports. The last attempt's failure is thrown.
void start_on_free_ports(const std::function<void()>& start);

// True once something accepts TCP connections on 127.0.0.1:port.
bool port_accepts(std::uint16_t port);

class ServerProcess {
 public:
  ServerProcess(std::vector<std::string> argv, std::filesystem::path log);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits until 127.0.0.1:port accepts, or throws when the process ends or `limit` passes.
  void wait_for_port(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::string log_text() const;
  pid_t pid() const { return pid_; }

 private:
  std::string name_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  mutable bool reaped_ = false;  // waited for already: its pid may belong to another process now
};

}  // namespace zav::test
