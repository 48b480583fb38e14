// Interactive shells over the server's SSH connection, each on a session channel of its own.
//
// open_shell: pty "xterm-256color" of the given size and a shell, no replies awaited; a pump on the
// loop copies output (stdout and stderr alike) and input, then sends one exit message and closes
// the output queue. Dropping every input sender asks the server to close the channel. The output
// queue is bounded: while the reader is 1 MiB behind, the pump stops reading the channel (and so
// the server stops sending) until the reader has taken half of it.
// Errors: opening the channel and sending the requests through ssh_error_to_core.
// Threads: awaited from any task; the channel lives on the connection's loop.
#pragma once

#include <cstdint>

#include "core/io/terminal.hpp"
#include "core/net/ssh/ssh_connection.hpp"

namespace zav::ssh {

Task<Result<TerminalHandle>> open_shell(SshConnectionPtr conn, std::uint32_t cols, std::uint32_t rows);

}  // namespace zav::ssh
