// Opening channels on an authenticated connection: session channels (SFTP, commands, shells) and
// "direct-tcpip" channels (through a jump host), and requests on them.
// Errors: libssh failures through ssh_error_to_core (a refusal is CoreError::Protocol).
// Threads: awaited from any task; the channel handle answered may be used on the connection's loop
// only. A channel not handed to a service is freed with the session.
#pragma once

#include <cstdint>
#include <string>

#include <libssh/libssh.h>

#include "core/net/ssh/ssh_connection.hpp"

namespace zav::ssh {

Task<Result<ssh_channel>> open_session_channel(SshConnection& conn);
Task<Result<ssh_channel>> open_forward_channel(SshConnection& conn, std::string host, std::uint16_t port);
// Asks for the subsystem and waits for the server's reply.
Task<Status> request_subsystem(SshConnection& conn, ssh_channel channel, std::string name);
// Asks for a command and waits for the server's reply; a refusal is not an error here (the server
// then closes the channel).
Task<Status> request_exec(SshConnection& conn, ssh_channel channel, std::string command);
// A pseudo-terminal "xterm-256color" of that size, then a shell; refusals are not errors either.
Task<Status> request_pty(SshConnection& conn, ssh_channel channel, std::uint32_t cols, std::uint32_t rows);
Task<Status> request_shell(SshConnection& conn, ssh_channel channel);

}  // namespace zav::ssh
