// The authenticated SSH connection to an SFTP site, by its route: straight to the server, through
// the site's proxy (SOCKS5 or HTTP CONNECT), or through an SSH jump host (reached directly or
// through the proxy, logged in to, then asked for a "direct-tcpip" channel to the server, over
// which the server's own handshake and login run).
//
// Errors: proxy failures as the proxy tunnel gives them; host-key and login failures of either
// host as ssh_login.hpp gives them (the server is not contacted when the jump host fails); a refused
// forwarding channel through ssh_error_to_core. Nothing is retried.
// Cancellation: abandoning the coroutine releases whatever it opened so far.
// Lifetime: on the jump route the server's connection runs inside the jump connection, so the
// caller keeps both and treats the server as gone when either closes.
#pragma once

#include <cstdint>
#include <string>

#include "core/net/ssh/host_key.hpp"
#include "core/net/ssh/prompter.hpp"
#include "core/net/ssh/ssh_connection.hpp"
#include "core/net/ssh/ssh_types.hpp"

namespace zav::ssh {

struct SshConnections {
  SshConnectionPtr server;
  SshConnectionPtr jump;  // jump route only
};

struct SshConnectArgs {
  SshAuth auth;
  SshRoute route;
  std::string host;
  std::uint16_t port = 22;
  std::string user;
  PrompterPtr prompter;
  HostKeyVerifierPtr verifier;
  std::string target;  // "host:port", for the jump trace line
};

Task<Result<SshConnections>> ssh_connect(SshConnectArgs args);

}  // namespace zav::ssh
