#include "core/net/ssh/ssh_channels.hpp"

#include "core/net/ssh/ssh_error.hpp"

namespace zav::ssh {
namespace {

// Awaits a channel call that answers SSH_AGAIN until the server has replied.
Task<Status> channel_step(SshConnection& conn, std::function<int()> call, bool refusal_is_error = true) {
  auto* c = &conn;
  return conn.calls().call<void>([c, call = std::move(call), refusal_is_error]() -> std::optional<Status> {
    int rc = call();
    if (rc == SSH_AGAIN) return std::nullopt;
    if (rc == SSH_OK || (!refusal_is_error && ssh_is_connected(c->session()))) return Status{};
    return Status(fail(ssh_error_to_core(c->session(), "the channel request failed")));
  });
}

Task<Result<ChannelHold>> open_channel(SshConnection& conn, std::function<int(ssh_channel)> open) {
  auto* c = &conn;
  std::function<Result<ssh_channel>()> make = [c]() -> Result<ssh_channel> {
    ssh_channel ch = ssh_channel_new(c->session());
    if (!ch) return fail(ssh_error_to_core(c->session(), "cannot make a channel"));
    return ch;
  };
  ZAV_CO_TRY(ssh_channel made, co_await conn.calls().run<ssh_channel>(std::move(make)));
  // From here every way out frees the channel, a cancel of the open step too (its answer may
  // still come: the server would then keep a session open for nothing).
  ChannelHold channel(conn, made);
  std::function<int()> step = [made, open] { return open(made); };
  channel.opening(step);
  ZAV_CO_TRY_VOID(co_await channel_step(conn, std::move(step)));
  channel.opening(nullptr);
  co_return std::move(channel);
}

// Waits on the loop for the server's answer to an open nobody awaits any more, then closes the
// channel, so that it does not stay open on the server.
class OpenReaper : public ChannelService {
 public:
  OpenReaper(SshConnection& conn, ssh_channel channel, std::function<int()> open)
      : conn_(conn), channel_(channel), open_(std::move(open)) {}
  ~OpenReaper() override { close_and_free(conn_, channel_); }
  void pump() override {
    if (open_() != SSH_AGAIN) conn_.remove_service(this);
  }
  void connection_lost(const CoreError&) override {}

 private:
  SshConnection& conn_;
  ssh_channel channel_;
  std::function<int()> open_;
};

}  // namespace

ChannelHold& ChannelHold::operator=(ChannelHold&& other) noexcept {
  if (this != &other) {
    reset();
    conn_ = std::exchange(other.conn_, nullptr);
    channel_ = std::exchange(other.channel_, nullptr);
    before_free_ = std::move(other.before_free_);
    other.before_free_ = nullptr;
    opening_ = std::move(other.opening_);
    other.opening_ = nullptr;
  }
  return *this;
}

ssh_channel ChannelHold::release() {
  before_free_ = nullptr;
  opening_ = nullptr;
  conn_ = nullptr;
  return std::exchange(channel_, nullptr);
}

void ChannelHold::reset() {
  if (!channel_ || !conn_) return;
  auto* c = conn_;
  ssh_channel ch = std::exchange(channel_, nullptr);
  conn_ = nullptr;
  // A loop that is gone has freed the channel with its session.
  c->gate()->post([c, ch, step = std::move(before_free_), open = std::move(opening_)] {
    if (!c->has_channels()) return;
    if (step) step();
    if (open && open() == SSH_AGAIN) {
      c->add_service(std::make_unique<OpenReaper>(*c, ch, open));
      return;
    }
    close_and_free(*c, ch);
  });
}

void close_and_free(SshConnection& conn, ssh_channel channel) {
  // A disconnected (or released) session has freed its channels already.
  if (!channel || !conn.has_channels()) return;
  if (!ssh_channel_is_closed(channel)) ssh_channel_close(channel);
  ssh_channel_free(channel);
}

Task<Result<ChannelHold>> open_session_channel(SshConnection& conn) {
  return open_channel(conn, [](ssh_channel ch) { return ssh_channel_open_session(ch); });
}

Task<Result<ChannelHold>> open_forward_channel(SshConnection& conn, std::string host, std::uint16_t port) {
  return open_channel(conn, [host, port](ssh_channel ch) {
    return ssh_channel_open_forward(ch, host.c_str(), port, "127.0.0.1", 0);
  });
}

Task<Status> request_subsystem(SshConnection& conn, ssh_channel channel, std::string name) {
  return channel_step(conn, [channel, name] { return ssh_channel_request_subsystem(channel, name.c_str()); });
}

Task<Status> request_exec(SshConnection& conn, ssh_channel channel, std::string command) {
  return channel_step(
      conn, [channel, command] { return ssh_channel_request_exec(channel, command.c_str()); }, false);
}

Task<Status> request_pty(SshConnection& conn, ssh_channel channel, std::uint32_t cols, std::uint32_t rows) {
  return channel_step(
      conn,
      [channel, cols, rows] {
        return ssh_channel_request_pty_size(channel, "xterm-256color", static_cast<int>(cols),
                                            static_cast<int>(rows));
      },
      false);
}

Task<Status> request_shell(SshConnection& conn, ssh_channel channel) {
  return channel_step(
      conn, [channel] { return ssh_channel_request_shell(channel); }, false);
}

}  // namespace zav::ssh
