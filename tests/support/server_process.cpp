/*
 * Launches server programs as child processes and decides when they are ready. A caller picks a
 * port with free_port, constructs a ServerProcess and waits for the port, all inside
 * start_on_free_ports, which repeats the sequence when it throws. The port is not reserved between
 * those steps, so readiness also means checking who is listening.
 */
#include "tests/support/server_process.hpp"

#include "tests/support/child_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zav::test {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

// Binding port 0 makes the kernel choose. The socket is closed before returning so that the server
// can bind the port itself.
std::uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

// `start` must be repeatable, clearing what an earlier attempt left. Exceptions other than
// std::runtime_error pass through at once.
void start_on_free_ports(const std::function<void()>& start) {
  for (int attempt = 1;; ++attempt) {
    try {
      start();
      return;
    } catch (const std::runtime_error&) {
      if (attempt == 3) throw;
    }
  }
}

bool port_accepts(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr = loopback(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

ServerProcess::ServerProcess(std::vector<std::string> argv, std::filesystem::path log)
    : name_(argv.at(0)), log_(std::move(log)) {
  // These pointers lead into the strings of `argv`, which outlive the exec. The array is built
  // before the fork, so the child need not allocate.
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed for " + name_);
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Had the parent died before prctl took effect, no death signal would ever come; a changed
    // parent pid reveals that case.
    if (getppid() != parent) _exit(127);
    const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, STDIN_FILENO);
    // A process group of its own lets the destructor signal the server's workers without hitting
    // the tests.
    setpgid(0, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ <= 0 || reaped_) return;
  // The server's whole process group: some servers fork workers.
  kill(-pid_, SIGTERM);
  // Signalled by pid as well, since the child may not have reached its setpgid yet and the group
  // would then not exist.
  kill(pid_, SIGTERM);
  // 200 rounds of 10 ms give the server about two seconds to end by itself before SIGKILL.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string ServerProcess::log_text() const {
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ServerProcess::wait_for_port(std::uint16_t port, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Another program may hold the port (taken between choosing it and the server's bind): a
  // test would then talk to a stranger, so that is said at once.
  while (true) {
    if (port_accepts(port)) {
      const PortListener who = port_listener(port, pid_);
      if (who == PortListener::Group) return;
      if (who == PortListener::Other)
        throw std::runtime_error(name_ + ": port " + std::to_string(port) + " is another program's:\n" +
                                 log_text());
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Tells the destructor to leave this pid alone. A failed exec ends up here as well, as the
      // child then exits with 127.
      reaped_ = true;
      throw std::runtime_error(name_ + " ended before listening on port " + std::to_string(port) + ":\n" +
                               log_text());
    }
    if (std::chrono::steady_clock::now() > until) {
      throw std::runtime_error(name_ + " did not listen on port " + std::to_string(port) + ":\n" +
                               log_text());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace zav::test
