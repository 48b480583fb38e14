// One SSH connection: a libssh session in non-blocking mode and the loop thread that owns it.
// Coroutines drive it through `calls()` (steps retried on the loop until libssh stops answering
// "again"); channel users (the SFTP client, commands, terminals, a jump host's forwarded channel)
// register as services and get a turn on every loop round.
//
// Threads: `session()`, `add_service` and `remove_service` are for the loop thread only (inside a
// step or a service). `is_connected` may be read from any thread. The object must not be released
// on its own loop thread (loop jobs never hold a shared_ptr to it).
// Lifetime: releasing it tells its services the connection is lost, frees them, then the session (closing the
// socket), on the loop, then joins the thread. `disconnect` says goodbye first. Keepalive: after each
// interval without data from the server a keepalive request is sent; when `keepalive_max` of them went
// unanswered the connection counts as gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libssh/libssh.h>

#include "core/error.hpp"
#include "core/net/ssh/host_key.hpp"
#include "core/net/ssh/ssh_config.hpp"
#include "core/net/ssh/ssh_loop.hpp"
#include "core/unique_fd.hpp"

namespace zav::ssh {

// A user of the connection's channels, turned on every loop round.
class ChannelService {
 public:
  virtual ~ChannelService() = default;
  // Moves whatever can move without waiting (reads, writes). Loop thread.
  virtual void pump() = 0;
  // The connection is gone; answer whatever is pending. Loop thread.
  virtual void connection_lost(const CoreError& error) = 0;
};

// Where the handshake runs: libssh dials host:port itself, or an already open stream is used.
// The stream is owned, so a set-up abandoned between two steps (a time-out) still closes it.
struct SshTransport {
  std::string host;
  std::uint16_t port = 22;
  UniqueFd fd;  // open: a stream that the connection takes over (and closes)
};

class SshConnection : private LoopSource {
 public:
  static std::shared_ptr<SshConnection> create(std::shared_ptr<const SshClientConfig> config);
  ~SshConnection() override;
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  PendingCalls& calls() { return calls_; }
  SshLoop& loop() { return *loop_; }
  const std::shared_ptr<LoopGate>& gate() const { return loop_->gate(); }
  ssh_session session() const { return session_; }  // loop thread only

  // Applies the configuration, sets the user and transport, and runs the key exchange.
  // Failures: ssh_error_to_core of libssh's error.
  // `host_keys`: the host-key algorithms to offer, in order (empty: libssh's own list).
  Task<Status> handshake(SshTransport transport, std::string user, std::string host_keys = {});
  // The host key of the finished handshake.
  Task<Result<HostKeyInfo>> server_host_key();

  bool is_connected() const { return connected_.load(); }
  // Loop thread: the session still holds its channels (not disconnected, not released).
  bool has_channels() const { return session_ != nullptr && !disconnected_; }
  // Orderly goodbye (SSH_DISCONNECT_BY_APPLICATION, "bye"); afterwards is_connected is false.
  Task<Status> disconnect();

  // Loop thread only. The connection owns its services; removing one destroys it (at the end of
  // the current round when it is being turned).
  ChannelService* add_service(std::unique_ptr<ChannelService> service);
  void remove_service(ChannelService* service);
  // Loop thread: the connection is gone (or was ended): fail pending calls and services.
  void mark_lost(const CoreError& error);
  // Loop thread: data from the server arrived (keepalive bookkeeping).
  void note_activity() {
    last_rx_ = LoopClock::now();
    unanswered_ = 0;
  }

 private:
  explicit SshConnection(std::shared_ptr<const SshClientConfig> config);

  int poll_fd() const override;
  short poll_events() const override;
  LoopClock::time_point next_deadline() const override;
  void turn(short revents) override;
  void check_alive();
  void keepalive();
  // Reads what the socket holds that no channel read took (true when there was something).
  bool read_unclaimed();
  void release_on_loop();

  std::shared_ptr<const SshClientConfig> config_;
  std::unique_ptr<SshLoop> loop_;
  PendingCalls calls_;
  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;  // for read_unclaimed, made on first use
  UniqueFd stream_;            // the transport's descriptor, closed after the session
  std::vector<std::unique_ptr<ChannelService>> services_;
  std::vector<std::unique_ptr<ChannelService>> doomed_;  // removed while being turned
  void bury_services();
  bool turning_ = false;
  std::atomic<bool> connected_{false};
  bool handshaking_ = false;
  bool authenticated_ = false;
  bool lost_ = false;
  bool disconnected_ = false;  // ssh_disconnect frees every channel
  LoopClock::time_point last_rx_ = LoopClock::now();
  LoopClock::time_point last_keepalive_ = LoopClock::now();
  std::uint32_t unanswered_ = 0;
  // libssh counts here every packet it takes in, whoever's read it was done for.
  ssh_counter_struct taken_{};
  // taken_.in_packets when every step and service last had a look at what libssh holds.
  std::uint64_t looked_at_ = 0;

 public:
  // After login: keepalives start, and the connection counts as up.
  void set_authenticated() { authenticated_ = true; }
};

using SshConnectionPtr = std::shared_ptr<SshConnection>;

// The algorithm name and SHA-256 fingerprint of a public key. Loop thread (libssh object).
Result<HostKeyInfo> describe_host_key(ssh_key key);

}  // namespace zav::ssh
