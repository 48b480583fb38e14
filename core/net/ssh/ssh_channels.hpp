// Opening channels on an authenticated connection: session channels (SFTP, commands, shells) and
// "direct-tcpip" channels (through a jump host), and requests on them.
// Errors: libssh failures through ssh_error_to_core (a refusal is CoreError::Protocol).
// Threads: awaited from any task; the channel handle answered may be used on the connection's loop
// only. Channels come in a ChannelHold: until a service takes the channel over (`release`), every
// way out of the caller (an error, a cancel, a time-out) closes and frees it on the loop, so no
// channel stays open on the server (each counts toward its sessions per connection).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <libssh/libssh.h>

#include "core/net/ssh/ssh_connection.hpp"

namespace zav::ssh {

// Owns a channel of `conn` until released. The connection must outlive the hold's destructor call
// (the caller keeps it); the clean-up is posted to the loop, never awaited, so a cancelled
// coroutine cannot skip it. `before_free` (optional) runs on the loop first (callbacks to remove).
class ChannelHold {
 public:
  ChannelHold() = default;
  ChannelHold(SshConnection& conn, ssh_channel channel) : conn_(&conn), channel_(channel) {}
  ChannelHold(ChannelHold&& other) noexcept { *this = std::move(other); }
  ChannelHold& operator=(ChannelHold&& other) noexcept;
  ~ChannelHold() { reset(); }

  ssh_channel get() const { return channel_; }
  void before_free(std::function<void()> step) { before_free_ = std::move(step); }
  // While the server has not answered the open: a channel closed now would stay open on the
  // server once its confirmation came. The clean-up then finishes the open first (`open` answers
  // SSH_AGAIN until the answer is in).
  void opening(std::function<int()> open) { opening_ = std::move(open); }
  // The channel is the caller's (a service's) from now on.
  ssh_channel release();
  void reset();

 private:
  SshConnection* conn_ = nullptr;
  ssh_channel channel_ = nullptr;
  std::function<void()> before_free_;
  std::function<int()> opening_;
};

// Loop thread: closes (unless closed) and frees a channel of a session that still has it.
void close_and_free(SshConnection& conn, ssh_channel channel);

Task<Result<ChannelHold>> open_session_channel(SshConnection& conn);
Task<Result<ChannelHold>> open_forward_channel(SshConnection& conn, std::string host, std::uint16_t port);
// Asks for the subsystem and waits for the server's reply.
Task<Status> request_subsystem(SshConnection& conn, ssh_channel channel, std::string name);
// Asks for a command and waits for the server's reply; a refusal is not an error here (the server
// then closes the channel).
Task<Status> request_exec(SshConnection& conn, ssh_channel channel, std::string command);
// A pseudo-terminal "xterm-256color" of that size, then a shell; refusals are not errors either.
Task<Status> request_pty(SshConnection& conn, ssh_channel channel, std::uint32_t cols, std::uint32_t rows);
Task<Status> request_shell(SshConnection& conn, ssh_channel channel);

}  // namespace zav::ssh
