/*
 * Starts programs with fork and execv, stops and reaps them, and finds out whether a port is
 * served by the process group of a given child. ChildProcess owns one pid, with -1 meaning there
 * is nothing left to signal or reap. wait_for_port only proves that something accepts connections;
 * wait_for_port_of adds a look into Linux's /proc to learn whose listener it is.
 */
#include "tests/support/child_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zav::test {
namespace {

// The pointers borrow from `argv`, which must outlive the result. execv needs the closing null to
// find the end.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv)
    out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Replaces the child's environment entries named in `extra` (runs after fork, before exec).
void apply_env(const std::map<std::string, std::string>& extra) {
  for (const auto& [k, v] : extra) {
    // An empty value removes the variable rather than setting it to an empty string.
    if (v.empty())
      unsetenv(k.c_str());
    else
      setenv(k.c_str(), v.c_str(), 1);
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& log_path,
                           const std::map<std::string, std::string>& extra_env) {
  auto args = c_argv(argv);
  // Only a failed fork throws. If execv fails, the child exits with 127 and the constructor
  // doesn't wait to see it.
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int null_fd = open("/dev/null", O_RDONLY);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (null_fd >= 0) dup2(null_fd, 0);
    // Makes the child the leader of a new group whose id is its own pid. Workers it starts inherit
    // the group, which is how port_listener recognises their sockets.
    setpgid(0, 0);
    apply_env(extra_env);
    execv(args[0], args.data());
    // Leaves without running the exit handlers and buffer flushes copied from the test process.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  stop();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) {
  // Otherwise both objects would signal and reap the same process.
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    // Once reaped, the pid may be given to an unrelated process, so it must be forgotten before
    // stop() could signal it.
    pid_ = -1;
    return false;
  }
  return true;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // 200 rounds of 10 ms give the program about two seconds to end by itself before SIGKILL.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Output is appended to `out`, not replaced. A program that could not be executed yields 127, one
// ended by a signal -1.
int run_program(const std::vector<std::string>& argv, std::string* out,
                const std::map<std::string, std::string>& extra_env) {
  int pipefd[2] = {-1, -1};
  if (out && pipe(pipefd) != 0) return -1;
  auto args = c_argv(argv);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    if (out) {
      dup2(pipefd[1], 1);
      close(pipefd[0]);
    } else {
      dup2(null_fd, 1);
    }
    dup2(null_fd, 2);
    apply_env(extra_env);
    execv(args[0], args.data());
    _exit(127);
  }
  if (out) {
    // While the parent holds the write end open, read would never report the end of the output.
    // Reading also has to come before waitpid, or a child that fills the pipe would block for
    // good.
    close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
      out->append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_for_port(std::uint16_t port, int timeout_ms, const char* address) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    sockaddr_storage addr{};
    socklen_t len = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    // Takes numeric addresses only: a name such as "localhost" parses as neither family and
    // returns false at once.
    if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      len = sizeof *v4;
    } else if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      len = sizeof *v6;
    } else {
      return false;
    }
    int fd = socket(addr.ss_family, SOCK_STREAM, 0);
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
    close(fd);
    if (rc == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

namespace {

// The inodes of the sockets listening on `port` (any address, IPv4 and IPv6).
std::set<std::string> listening_inodes(std::uint16_t port) {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
      // The port follows the colon in hexadecimal: for "0100007F:1F90" the value is 0x1F90, or
      // 8080. The inode is then stored in the form that the links in /proc/<pid>/fd have, such as
      // "socket:[12345]".
      unsigned value = 0;
      const char* hex = local.data() + colon + 1;
      std::from_chars(hex, local.data() + local.size(), value, 16);
      if (value == port) inodes.insert("socket:[" + inode + "]");
    }
  }
  return inodes;
}

bool in_group(const std::filesystem::path& proc, pid_t group) {
  std::ifstream in(proc / "stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself contain spaces or ')', so parsing starts
  // after the last one: "42 (a) b) S 1 40" leaves state S, parent 1 and group 40.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long parent = 0, pgrp = 0;
  rest >> state >> parent >> pgrp;
  return pgrp == group;
}

}  // namespace

PortListener port_listener(std::uint16_t port, pid_t group) {
  const auto inodes = listening_inodes(port);
  if (inodes.empty()) return PortListener::Nobody;
  std::error_code ec;
  for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = proc.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
        !in_group(proc.path(), group))
      continue;
    std::error_code fd_ec;
    for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      if (inodes.count(std::filesystem::read_symlink(fd.path(), link_ec).string()))
        return PortListener::Group;
    }
  }
  // There is a listener, but no descriptor that could be read in the group refers to it.
  return PortListener::Other;
}

bool wait_for_port_of(pid_t group, std::uint16_t port, int timeout_ms, const char* address) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    // Each round gets only the time left, so repeated looks share one deadline. Less than a
    // millisecond rounds down to 0, which is raised to 1 below.
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count());
    if (!wait_for_port(port, std::max(left, 1), address)) return false;
    switch (port_listener(port, group)) {
      case PortListener::Group:
        return true;
      case PortListener::Other:
        return false;
      case PortListener::Nobody:
        break;  // gone between the connect and the look: look again
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace zav::test
