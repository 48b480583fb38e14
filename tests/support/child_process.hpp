// A program started by a test fixture (a server, an agent) and ended when the object dies.
// Threads: owned by one test thread. Errors: failures to start throw std::runtime_error, since a
// fixture that cannot start its peer cannot test anything.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zav::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  // argv[0] must be an absolute path. stdout and stderr go to `log_path` (appended).
  ChildProcess(const std::vector<std::string>& argv, const std::string& log_path,
               const std::map<std::string, std::string>& extra_env = {});
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Sends SIGTERM (then SIGKILL after a grace period) and reaps the process.
  void stop();

 private:
  pid_t pid_ = -1;
};

// Runs a program to its end and answers its exit status (-1 when it could not be started);
// stdout is captured into `out` when given.
int run_program(const std::vector<std::string>& argv, std::string* out = nullptr,
                const std::map<std::string, std::string>& extra_env = {});

// Waits until 127.0.0.1:port accepts connections; false after `timeout_ms`.
bool wait_for_port(std::uint16_t port, int timeout_ms = 10000, const char* address = "127.0.0.1");

// Who listens on a TCP port: a process of the group `group` (a child started here leads its own),
// another program (the port was taken between choosing it and the child's bind: under ctest -j
// another binary's server may get the same free port), or nobody.
enum class PortListener { Group, Other, Nobody };
PortListener port_listener(std::uint16_t port, pid_t group);
// wait_for_port for the child `group` leads: true once its own listener accepts; false after
// `timeout_ms`, or at once when another program listens there (the child cannot bind it).
bool wait_for_port_of(pid_t group, std::uint16_t port, int timeout_ms = 10000,
                      const char* address = "127.0.0.1");

}  // namespace zav::test
