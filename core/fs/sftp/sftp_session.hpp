// Our SFTP version 3 client on one session channel of an SSH connection. Requests are numbered
// and many may be in flight at once (listings, metadata calls and the transfer pipelines of
// sftp_transfer.hpp share the channel); each reply is matched to its request by id.
//
// Start-up: INIT 3, the server's VERSION with its extensions (limits, hardlink, fsync, statvfs,
// expand-path, posix-rename recorded when announced with version "1"), then the limits query when offered.
// Read and write requests stay within min(256 KiB, the server's limits); a server without the limits
// extension gets 32 KiB requests, the size every SFTP server must accept.
// Time-out: a request without a reply `request_timeout` after the channel took its packet whole
// fails with SftpFailure::timeout (time spent queued behind other packets, waiting for the server's
// window on a slow uplink, does not count).
// Handles: with the server's limit on open handles known (limits@openssh.com), an OPEN or OPENDIR
// beyond it is held back until a CLOSE goes out (a server out of handles refuses the open).
// Errors: SftpFailure values (sftp_error.hpp); the channel closing fails every pending request
// with the protocol text "closed", a channel read failure with a channel failure.
// Threads: the coroutine calls may be awaited from any task; the `core()` object and everything
// it hands out live on the connection's loop thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libssh/libssh.h>

#include "core/fs/sftp/packet_pool.hpp"
#include "core/fs/sftp/sftp_error.hpp"
#include "core/fs/sftp/sftp_wire.hpp"
#include "core/net/ssh/ssh_channel_io.hpp"
#include "core/net/ssh/ssh_connection.hpp"

namespace zav::sftp {

// One reply: its type and the body after the request id.
struct Reply {
  Op type = Op::Status;
  std::vector<std::uint8_t> body;
};
using ReplyResult = std::expected<Reply, SftpFailure>;
using ReplyCallback = std::function<void(ReplyResult)>;

struct ServerLimits {
  std::uint64_t max_packet = 0, max_read = 0, max_write = 0, max_handles = 0;  // 0: no limit
};

// The loop-side state of the client. Loop thread only.
class SftpCore : public std::enable_shared_from_this<SftpCore> {
 public:
  SftpCore(ssh_channel channel, std::chrono::seconds request_timeout);

  std::uint32_t next_id() { return ++last_id_; }
  // Sends a packet whose id is `id` and calls `done` once with its reply or failure.
  void submit(std::uint32_t id, std::vector<std::uint8_t> packet, ReplyCallback done);
  // Sends `builds[i](id)` one right behind the other and calls `done` once with all their replies
  // in that order (each failure mapped by sftp_error_to_core).
  void submit_all(const std::vector<std::function<std::vector<std::uint8_t>(std::uint32_t)>>& builds,
                  std::function<void(std::vector<Result<Reply>>)> done);
  // A CLOSE of `handle` whose answer nobody waits for (the end of a read).
  void close_unanswered(const std::string& handle);
  // Sends INIT and calls `done` with the VERSION reply.
  void start(ReplyCallback done);

  // Moves bytes both ways and answers replies; checks time-outs.
  void pump();
  // Fails everything pending (and later requests) with `failure`.
  void shut(const SftpFailure& failure);
  bool closed() const { return closed_.has_value(); }
  // The same, readable from any thread.
  bool shut_down() const { return shut_down_.load(); }
  // More can move at once: bytes wait for the channel and its window is open (a window adjust
  // read while draining). The loop then turns again without waiting for the socket.
  bool wants_turn() const;
  void close_channel();
  std::chrono::steady_clock::time_point next_deadline() const;
  // Bytes queued for the channel but not yet written.
  std::size_t queued() const { return outbox_.size(); }

  // Request sizes within the server's limits.
  std::uint32_t read_chunk() const { return read_chunk_; }
  std::uint32_t write_chunk() const { return write_chunk_; }
  void set_limits(const ServerLimits& limits);
  const ServerLimits& limits() const { return limits_; }
  SftpExtensions extensions;

  // Buffers for WRITE packets, given back once the channel has taken their bytes. Thread-safe.
  const std::shared_ptr<PacketPool>& pool() const { return pool_; }

  // Opens held back at the server's handle limit (for tests and diagnostics).
  std::size_t held_opens() const { return held_.size(); }

 private:
  struct Pending {
    ReplyCallback done;
    // Set once the channel has taken the whole packet.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  };
  struct HeldOpen {
    std::uint32_t id;
    std::vector<std::uint8_t> packet;
    ReplyCallback done;
  };
  void send(std::uint32_t id, std::vector<std::uint8_t> packet, ReplyCallback done);
  // Writes what the window allows and starts the deadlines of packets now written whole.
  bool flush();
  void parse();
  void answer(std::uint32_t id, ReplyResult r);
  void release_handle();

  ssh_channel channel_;
  std::chrono::seconds timeout_;
  std::shared_ptr<PacketPool> pool_ = std::make_shared<PacketPool>();
  ssh::ChannelOutbox outbox_;
  std::vector<std::uint8_t> inbox_;
  std::size_t inbox_at_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;  // the channel window's size, filled only as data comes
  std::uint32_t window_used_ = ~0u;         // read since the window was last widened (see drain)
  std::map<std::uint32_t, Pending> pending_;
  ReplyCallback version_cb_;
  std::chrono::steady_clock::time_point version_deadline_ = std::chrono::steady_clock::time_point::max();
  std::uint32_t last_id_ = 0;
  std::optional<SftpFailure> closed_;
  std::atomic<bool> shut_down_{false};
  ServerLimits limits_;
  std::uint32_t read_chunk_ = 32 * 1024, write_chunk_ = 32 * 1024;
  std::uint64_t open_handles_ = 0;
  std::deque<HeldOpen> held_;
  // Requests whose packets are still (partly) in the outbox: the outbox byte count at their end.
  std::deque<std::pair<std::uint64_t, std::uint32_t>> unsent_;
  std::uint64_t pushed_ = 0;  // bytes ever queued in the outbox
};

class SftpSession {
 public:
  // Starts the client on an open channel whose "sftp" subsystem was granted. The channel is
  // owned by the session from then on.
  static Task<Result<std::shared_ptr<SftpSession>>> start(ssh::SshConnectionPtr conn, ssh_channel channel,
                                                          std::chrono::seconds request_timeout);

  // Sends the packet `build(id)` and awaits its reply (status replies included). A failure of
  // the request itself comes back already mapped by sftp_error_to_core.
  Task<Result<Reply>> request(std::function<std::vector<std::uint8_t>(std::uint32_t)> build);
  // Sends the packets `builds[i](id)` one right behind the other, waiting for no reply in between,
  // and awaits all their replies; answers them in the same order, each as `request` would.
  // `first`, when given, runs on the loop just before (a write handed over with them).
  Task<Result<std::vector<Result<Reply>>>> requests(
      std::vector<std::function<std::vector<std::uint8_t>(std::uint32_t)>> builds,
      std::function<void()> first = {});
  // Runs `fn` with the core on the loop (for the transfer pipelines).
  const std::shared_ptr<SftpCore>& core() const { return core_; }
  const std::shared_ptr<ssh::LoopGate>& gate() const { return gate_; }
  // Closes the channel (no reply awaited).
  Task<Status> close();
  // What the server announced at start-up (a copy for the tasks; fixed from then on).
  const SftpExtensions& extensions() const { return extensions_; }
  // False once the channel has closed (the server's SFTP process ended, or close). Any thread.
  bool is_open() const { return !core_->shut_down(); }

 private:
  SftpSession(std::shared_ptr<SftpCore> core, std::shared_ptr<ssh::LoopGate> gate, ssh::SshConnection* conn,
              SftpExtensions extensions)
      : core_(std::move(core)), gate_(std::move(gate)), conn_(conn), extensions_(extensions) {}
  std::shared_ptr<SftpCore> core_;
  std::shared_ptr<ssh::LoopGate> gate_;
  ssh::SshConnection* conn_;  // outlived by the connection the owner keeps
  SftpExtensions extensions_;
};
using SftpSessionPtr = std::shared_ptr<SftpSession>;

// Reply helpers: OK status, or the failure the reply carries (a status, or an unexpected type).
Status expect_ok(const Reply& r);
CoreError reply_failure(const Reply& r);
// The status code of a status reply, none for other replies.
std::optional<std::uint32_t> status_code(const Reply& r);

}  // namespace zav::sftp
