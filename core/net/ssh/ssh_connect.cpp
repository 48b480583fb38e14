#include "core/net/ssh/ssh_connect.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/log/logger.hpp"
#include "core/net/proxy.hpp"
#include "core/net/ssh/ssh_channel_io.hpp"
#include "core/net/ssh/ssh_channels.hpp"
#include "core/net/ssh/ssh_error.hpp"
#include "core/net/ssh/ssh_login.hpp"
#include "core/unique_fd.hpp"

namespace zav::ssh {
namespace {

constexpr std::string_view kTarget = "zav_core::fs::sftp";
// The receive window of the jump host's forwarded channel: the SFTP channel's.
const std::uint32_t kWindow = SshClientConfig{}.channel_window;

void set_nonblocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Copies bytes both ways between a forwarded channel of the jump host and the local end of a
// socket pair whose other end carries the server's own SSH session. Lives on the jump loop.
class ForwardBridge : public ChannelService, public LoopSource {
 public:
  ForwardBridge(SshConnection& jump, ssh_channel channel, int fd)
      : jump_(jump), channel_(channel), fd_(fd), buffer_(64 * 1024) {
    jump_.loop().add_source(this);
  }
  ~ForwardBridge() override {
    jump_.loop().remove_source(this);
    close_and_free(jump_, channel_);
    if (fd_ >= 0) ::close(fd_);
  }

  void pump() override { move_bytes(); }
  void connection_lost(const CoreError&) override { end(); }

  int poll_fd() const override { return fd_; }
  short poll_events() const override {
    short ev = 0;
    if (!to_fd_.empty()) ev |= POLLOUT;
    if (outbox_.size() < (1u << 20)) ev |= POLLIN;
    return ev;
  }
  void turn(short) override { move_bytes(); }

 private:
  void move_bytes() {
    // Like the SFTP channel: after a drain that took in a window adjust, what waits goes at once.
    for (int round = 0; round < 8 && fd_ >= 0 && channel_; ++round) {
      if (!move_once()) return;
      if (outbox_.empty() || ssh_channel_window_size(channel_) == 0) break;
    }
  }

  // One pass each way; false once the bridge has ended.
  bool move_once() {
    // Socket pair -> channel.
    while (outbox_.size() < (1u << 20)) {
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n > 0) {
        outbox_.push(std::vector<std::uint8_t>(buffer_.begin(), buffer_.begin() + n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        end();
        return false;
      }
      break;
    }
    if (!outbox_.flush(channel_)) {
      end();
      return false;
    }
    // Channel -> socket pair, keeping what the socket cannot take yet.
    // With the SFTP channel's wide window: the default one caps SFTP through a jump host on a
    // long round trip.
    auto keep = [this](const std::uint8_t* d, std::size_t n) { to_fd_.insert(to_fd_.end(), d, d + n); };
    if (to_fd_.empty() && drain_channel_wide(channel_, wide_.get(), kWindow, window_used_, keep) < 0) {
      end();
      return false;
    }
    while (!to_fd_.empty()) {
      ssize_t w = ::send(fd_, to_fd_.data(), to_fd_.size(), MSG_NOSIGNAL);
      if (w > 0) {
        to_fd_.erase(to_fd_.begin(), to_fd_.begin() + w);
        continue;
      }
      if (w < 0 && (errno == EAGAIN || errno == EINTR)) break;
      end();
      return false;
    }
    if (to_fd_.empty() && (ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_))) {
      end();
      return false;
    }
    return true;
  }

  void end() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }

  SshConnection& jump_;
  ssh_channel channel_;
  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> to_fd_;
  ChannelOutbox outbox_;
  std::unique_ptr<std::uint8_t[]> wide_{new std::uint8_t[kWindow]};  // touched only as data comes
  std::uint32_t window_used_ = ~0u;
};

// The stream the handshake runs on, always opened here: name resolution and the TCP connect are
// Asio's (cancellable by the connect time-out), never libssh's blocking getaddrinfo on the loop.
Task<Result<SshTransport>> reach(const std::optional<ResolvedProxy>& proxy, const std::string& host,
                                 std::uint16_t port) {
  SshTransport t{host, port, UniqueFd()};
  if (proxy) {
    ZAV_CO_TRY(auto socket, co_await connect_via_proxy(*proxy, host, port));
    t.fd = UniqueFd(socket.release());
  } else {
    ZAV_CO_TRY(auto socket, co_await connect_tcp(host, port));
    t.fd = UniqueFd(socket.release());
  }
  set_nonblocking(t.fd.get());
  co_return t;
}

}  // namespace

Task<Result<SshConnections>> ssh_connect(SshConnectArgs a) {
  if (const auto* jump = std::get_if<SshRoute::Jump>(&a.route.via)) {
    const JumpRoute& j = jump->jump;
    ZAV_CO_TRY(auto transport, co_await reach(j.proxy, j.host, j.port));
    ZAV_CO_TRY(auto jump_conn, co_await ssh_connect_stream(std::move(transport), j.auth, j.host, j.user,
                                                           a.verifier, a.prompter, j.port));
    ZAV_LOG_INFO(kTarget, "SFTP: through {} to {}", j.host, a.target);
    ZAV_CO_TRY(ChannelHold channel, co_await open_forward_channel(*jump_conn, a.host, a.port));
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      co_return fail(CoreError::from_errno(errno));
    UniqueFd ours(sv[0]);
    set_nonblocking(sv[0]);
    set_nonblocking(sv[1]);
    auto* jc = jump_conn.get();
    // Owned by the bridge once it runs; closed and freed if it never does.
    auto bridge_end = std::make_shared<UniqueFd>(sv[1]);
    auto handed = std::make_shared<ChannelHold>(std::move(channel));
    std::function<Status()> attach = [jc, handed, bridge_end]() -> Status {
      jc->add_service(std::make_unique<ForwardBridge>(*jc, handed->release(), bridge_end->release()));
      return {};
    };
    ZAV_CO_TRY_VOID(co_await jump_conn->calls().run<void>(std::move(attach)));
    SshTransport through{a.host, a.port, std::move(ours)};
    ZAV_CO_TRY(auto server, co_await ssh_connect_stream(std::move(through), a.auth, a.host, a.user,
                                                        a.verifier, a.prompter, a.port));
    co_return SshConnections{std::move(server), std::move(jump_conn)};
  }
  std::optional<ResolvedProxy> proxy;
  if (const auto* p = std::get_if<SshRoute::Proxy>(&a.route.via)) proxy = p->proxy;
  ZAV_CO_TRY(auto transport, co_await reach(proxy, a.host, a.port));
  ZAV_CO_TRY(auto server, co_await ssh_connect_stream(std::move(transport), a.auth, a.host, a.user,
                                                      a.verifier, a.prompter, a.port));
  co_return SshConnections{std::move(server), nullptr};
}

}  // namespace zav::ssh
