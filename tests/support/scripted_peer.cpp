/*
 * Plays a fixed list of steps to one TCP client on a background thread. The constructor listens
 * before it starts the thread, so a client can connect as soon as the object exists. The thread
 * gathers its results in locals and publishes them together under the mutex at the end, and the
 * getters block until then.
 */
#include "tests/support/scripted_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zav::test {

ScriptedPeer::ScriptedPeer(std::vector<Step> script) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0, so the kernel picks one, and getsockname reads it back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || stop_fd_ < 0 ||
      bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 4) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("scripted peer: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this, script = std::move(script)]() mutable { run(std::move(script)); });
}

ScriptedPeer::~ScriptedPeer() {
  // Nobody reads the eventfd, so it stays readable and ends every later wait too. The join comes
  // before the closes because the thread still polls both descriptors.
  const std::uint64_t one = 1;
  (void)!write(stop_fd_, &one, sizeof one);
  thread_.join();
  close(listen_fd_);
  close(stop_fd_);
}

// Blocks without a time limit. A stop request wins even when `fd` is readable as well; a poll
// broken off by a signal is repeated.
bool ScriptedPeer::wait_readable(int fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  while (poll(fds, 2, -1) < 0) {
  }
  return (fds[1].revents & POLLIN) == 0;
}

void ScriptedPeer::run(std::vector<Step> script) {
  std::string got;
  bool accepted = false, closed = false;
  int conn = -1;
  if (wait_readable(listen_fd_)) conn = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn >= 0) {
    accepted = true;
    for (const Step& step : script) {
      bool ok = true;
      if (step.kind == Step::Kind::Send) {
        // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE that
        // would kill the test binary.
        ok = ::send(conn, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(step.bytes.size());
      } else {
        // A Read of 5000 bytes takes at most 4096 in one recv and goes on for the rest. A Hold has
        // no reachable end, so it runs until the client closes or the peer is destroyed, still
        // recording what arrives.
        std::size_t want = step.kind == Step::Kind::Read ? step.count : SIZE_MAX;
        const bool head = step.kind == Step::Kind::ReadHead;
        char buf[4096];
        while (ok && want > 0 && !(head && got.ends_with("\r\n\r\n"))) {
          if (!wait_readable(conn)) {
            ok = false;
            break;
          }
          // A head is read a byte at a time: nothing after its end is taken.
          const ssize_t n = recv(conn, buf, head ? 1 : std::min(sizeof buf, want), 0);
          if (n <= 0) {
            closed = true;
            ok = false;
            break;
          }
          got.append(buf, static_cast<std::size_t>(n));
          if (step.kind == Step::Kind::Read) want -= static_cast<std::size_t>(n);
        }
      }
      // A step that fails ends the script; the steps after it are not played.
      if (!ok) break;
    }
    close(conn);
  }
  std::lock_guard lock(mutex_);
  received_ = std::move(got);
  accepted_ = accepted;
  client_closed_ = closed;
  done_ = true;
  cv_.notify_all();
}

std::string ScriptedPeer::received() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return done_; });
  return received_;
}

bool ScriptedPeer::accepted() {
  // Called just for its wait. It releases the mutex on return, so taking the lock again here
  // cannot deadlock.
  received();
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool ScriptedPeer::client_closed() {
  received();
  std::lock_guard lock(mutex_);
  return client_closed_;
}

}  // namespace zav::test
