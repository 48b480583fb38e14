#include "core/net/ssh/ssh_connection.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "core/net/ssh/ssh_error.hpp"
#include "core/paths.hpp"
#include "core/unique_fd.hpp"

#include <libssh/server.h>  // ssh_send_keepalive

namespace zav::ssh {

namespace {

// Passes of one turn; a connection still taking packets in after them gets the next round at once.
constexpr int kMaxPasses = 8;

// Base64 without "=" padding, as OpenSSH prints fingerprints.
std::string unpadded_base64(const unsigned char* data, std::size_t len) {
  std::string b = base64_encode(std::span<const std::uint8_t>(data, len));
  while (!b.empty() && b.back() == '=')
    b.pop_back();
  return b;
}

}  // namespace

Result<HostKeyInfo> describe_host_key(ssh_key key) {
  HostKeyInfo info;
  const char* name = ssh_key_type_to_char(ssh_key_type(key));
  info.algorithm = name ? name : "unknown";
  unsigned char* hash = nullptr;
  std::size_t len = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != 0)
    return fail(CoreError::protocol("cannot fingerprint the server's host key"));
  info.fingerprint = "SHA256:" + unpadded_base64(hash, len);
  ssh_clean_pubkey_hash(&hash);
  return info;
}

std::shared_ptr<SshConnection> SshConnection::create(std::shared_ptr<const SshClientConfig> config) {
  return std::shared_ptr<SshConnection>(new SshConnection(std::move(config)));
}

SshConnection::SshConnection(std::shared_ptr<const SshClientConfig> config)
    : config_(std::move(config)), loop_(std::make_unique<SshLoop>()), calls_(*loop_) {
  session_ = ssh_new();
  if (session_) ssh_set_counters(session_, nullptr, &taken_);
  loop_->post([this] { loop_->add_source(this); });
}

SshConnection::~SshConnection() {
  loop_->post([this] { release_on_loop(); });
  loop_->shutdown();  // runs the release, then joins the thread
}

void SshConnection::release_on_loop() {
  loop_->remove_source(this);
  mark_lost(CoreError::connection("the connection was closed"));
  services_.clear();
  bury_services();
  if (event_) ssh_event_free(event_);
  event_ = nullptr;
  if (session_) ssh_free(session_);
  session_ = nullptr;
  stream_.reset();  // libssh does not close a descriptor it was given
}

Task<Status> SshConnection::handshake(SshTransport transport, std::string user, std::string host_keys) {
  auto config = config_;
  // The stream is ours until the connection keeps it: closed if the set-up never gets that far.
  auto stream = std::make_shared<UniqueFd>(std::move(transport.fd));
  // Named before the co_await: g++ 12 copies closures built inside a co_await expression bitwise.
  std::function<Status()> setup = [this, config, host = transport.host, port = transport.port, user, stream,
                                   host_keys]() -> Status {
    ssh_set_blocking(session_, 0);
    ZAV_TRY_VOID(apply_client_config(session_, *config));
    if (ssh_options_set(session_, SSH_OPTIONS_USER, user.c_str()) != SSH_OK ||
        ssh_options_set(session_, SSH_OPTIONS_HOST, host.c_str()) != SSH_OK)
      return fail(ssh_error_to_core(session_));
    if (!host_keys.empty() && ssh_options_set(session_, SSH_OPTIONS_HOSTKEYS, host_keys.c_str()) != SSH_OK)
      return fail(ssh_error_to_core(session_));
    unsigned int port_number = port;
    if (ssh_options_set(session_, SSH_OPTIONS_PORT, &port_number) != SSH_OK)
      return fail(ssh_error_to_core(session_));
    if (*stream) {
      socket_t fd = stream->get();
      if (ssh_options_set(session_, SSH_OPTIONS_FD, &fd) != SSH_OK) return fail(ssh_error_to_core(session_));
      stream_ = std::move(*stream);
    }
    handshaking_ = true;
    return {};
  };
  ZAV_CO_TRY_VOID(co_await calls_.run<void>(std::move(setup)));
  std::function<std::optional<Status>()> connect_step = [this]() -> std::optional<Status> {
    int rc = ssh_connect(session_);
    if (rc == SSH_AGAIN) return std::nullopt;
    handshaking_ = false;
    if (rc != SSH_OK) return Status(fail(ssh_error_to_core(session_, "the SSH handshake failed")));
    connected_ = true;
    note_activity();
    return Status{};
  };
  auto r = co_await calls_.call<void>(std::move(connect_step));
  co_return r;
}

Task<Result<HostKeyInfo>> SshConnection::server_host_key() {
  return calls_.run<HostKeyInfo>([this]() -> Result<HostKeyInfo> {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session_, &key) != SSH_OK || !key)
      return fail(CoreError::protocol("the server presented no host key"));
    auto info = describe_host_key(key);
    ssh_key_free(key);
    return info;
  });
}

Task<Status> SshConnection::disconnect() {
  return calls_.run<void>([this]() -> Status {
    bool was_connected = connected_;
    // libssh frees every channel of the session on disconnect: the services let theirs go first.
    mark_lost(CoreError::connection("the connection was closed"));
    if (!turning_) services_.clear();
    bury_services();
    if (session_ && was_connected) {
      disconnected_ = true;
      ssh_disconnect(session_);  // SSH_DISCONNECT_BY_APPLICATION
    }
    return {};
  });
}

ChannelService* SshConnection::add_service(std::unique_ptr<ChannelService> service) {
  services_.push_back(std::move(service));
  return services_.back().get();
}

void SshConnection::remove_service(ChannelService* service) {
  for (auto& s : services_) {
    if (s.get() != service) continue;
    if (turning_) {
      // Destroyed after the round (and always before the session); the slot is skipped meanwhile.
      doomed_.push_back(std::move(s));
    } else {
      s.reset();
    }
  }
  if (!turning_) std::erase(services_, nullptr);
}

void SshConnection::bury_services() {
  if (turning_) return;  // one of them may be running right now
  auto doomed = std::move(doomed_);
  doomed_.clear();
  doomed.clear();
}

void SshConnection::mark_lost(const CoreError& error) {
  if (lost_) return;
  lost_ = true;
  connected_ = false;
  calls_.close(error);
  bool was_turning = turning_;
  turning_ = true;
  for (std::size_t i = 0; i < services_.size(); ++i)
    if (services_[i]) services_[i]->connection_lost(error);
  turning_ = was_turning;
  if (!turning_) std::erase(services_, nullptr);
}

int SshConnection::poll_fd() const {
  if (!session_ || lost_) return -1;
  socket_t fd = ssh_get_fd(session_);
  return fd == SSH_INVALID_SOCKET ? -1 : fd;
}

short SshConnection::poll_events() const {
  short ev = POLLIN;
  if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) ev |= POLLOUT;
  if (handshaking_) {
    // While a non-blocking TCP connect is under way libssh waits for the socket to become writable.
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    socket_t fd = ssh_get_fd(session_);
    if (fd != SSH_INVALID_SOCKET && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
      ev |= POLLOUT;
  }
  return ev;
}

LoopClock::time_point SshConnection::next_deadline() const {
  if (!session_ || lost_) return LoopClock::time_point::max();
  // Packets taken in after the last look (by a job, or by another source's turn, a command's pump)
  // sit in libssh's buffers where poll cannot see them: the next round comes at once.
  if (taken_.in_packets != looked_at_) return LoopClock::now();
  if (!authenticated_) return LoopClock::time_point::max();
  return std::max(last_rx_, last_keepalive_) + config_->keepalive_interval;
}

void SshConnection::turn(short revents) {
  if (!session_ || lost_) return;
  if (revents & POLLIN) note_activity();
  if (authenticated_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING)) ssh_blocking_flush(session_, 0);
  // Any libssh call may take in packets meant for another waiter (a step's reply read by the SFTP
  // channel's read after the step had its try), and in libssh's buffers poll cannot see them:
  // passes go on until one takes nothing in, so every step and service finds what the others read.
  bool unclaimed = (revents & POLLIN) != 0;
  for (int pass = 0; pass < kMaxPasses && !lost_; ++pass) {
    const std::uint64_t before = taken_.in_packets;
    calls_.retry_all();
    turning_ = true;
    for (std::size_t i = 0; i < services_.size(); ++i)
      if (services_[i]) services_[i]->pump();
    turning_ = false;
    std::erase(services_, nullptr);
    bury_services();
    // With no call waiting and one service, whose pump drained what it read, nobody is left to
    // find anything: another pass only asked the socket again (a poll per round of an upload).
    if (taken_.in_packets != before && !(calls_.empty() && services_.size() <= 1)) continue;
    looked_at_ = taken_.in_packets;
    // Once, for what no channel read takes in.
    if (!unclaimed || !read_unclaimed()) break;
    unclaimed = false;
  }
  check_alive();
  keepalive();
}

bool SshConnection::read_unclaimed() {
  // Only channel reads make libssh read the socket, and a channel at EOF no longer does: with no
  // other reader (the SFTP channel closed), a command's close and exit status stayed on the socket
  // and the loop spun on a readable descriptor. libssh's own event loop reads them here.
  if (!authenticated_ || lost_) return false;
  socket_t fd = ssh_get_fd(session_);
  if (fd == SSH_INVALID_SOCKET) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (!event_) event_ = ssh_event_new();
  if (!event_ || ssh_event_add_session(event_, session_) != SSH_OK) return false;
  ssh_event_dopoll(event_, 0);
  ssh_event_remove_session(event_, session_);
  return true;
}

void SshConnection::check_alive() {
  if (!connected_ || handshaking_) return;
  int status = ssh_get_status(session_);
  if ((status & (SSH_CLOSED | SSH_CLOSED_ERROR)) || !ssh_is_connected(session_))
    mark_lost(ssh_error_to_core(session_, "the server closed the connection"));
}

void SshConnection::keepalive() {
  if (!authenticated_ || lost_) return;
  auto now = LoopClock::now();
  if (now - last_rx_ < config_->keepalive_interval || now - last_keepalive_ < config_->keepalive_interval)
    return;
  if (unanswered_ >= config_->keepalive_max) {
    mark_lost(CoreError::connection("Keepalive timeout"));
    return;
  }
  ++unanswered_;
  last_keepalive_ = now;
  ssh_send_keepalive(session_);
}

}  // namespace zav::ssh
