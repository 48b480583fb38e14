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

Task<Result<ssh_channel>> open_channel(SshConnection& conn, std::function<int(ssh_channel)> open) {
  auto* c = &conn;
  ZAV_CO_TRY(ssh_channel channel, co_await conn.calls().run<ssh_channel>([c]() -> Result<ssh_channel> {
    ssh_channel ch = ssh_channel_new(c->session());
    if (!ch) return fail(ssh_error_to_core(c->session(), "cannot make a channel"));
    return ch;
  }));
  std::function<int()> step = [channel, open] { return open(channel); };
  auto st = co_await channel_step(conn, std::move(step));
  if (!st) {
    co_await conn.calls().run<void>([channel]() -> Status {
      ssh_channel_free(channel);
      return {};
    });
    co_return fail(st.error());
  }
  co_return channel;
}

}  // namespace

Task<Result<ssh_channel>> open_session_channel(SshConnection& conn) {
  return open_channel(conn, [](ssh_channel ch) { return ssh_channel_open_session(ch); });
}

Task<Result<ssh_channel>> open_forward_channel(SshConnection& conn, std::string host, std::uint16_t port) {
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
