// Remote commands over the server's SSH connection, each on a session channel of its own (beside
// the SFTP channel and each other).
//
// run_exec: the command's stdout and stderr (each kept to about 1 MiB: a chunk is appended while
// less than 1 MiB is held, later ones are read and dropped) as lossy UTF-8, and the last exit
// status. It ends when the channel closes or the connection goes. So that a hung command cannot
// hold its caller forever: its input is closed at once (a command waiting for input ends), it can
// be abandoned (asio cancellation: the channel is closed and CoreError::Cancelled answered), and a
// command silent for kExecIdleLimit is ended with CoreError::Connection.
// Errors: opening the channel and sending the request through ssh_error_to_core.
// Threads: awaited from any task; the channel lives on the connection's loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/io/exec_output.hpp"
#include "core/net/ssh/ssh_connection.hpp"

namespace zav::ssh {

inline constexpr std::size_t kExecOutputLimit = 1024 * 1024;
inline constexpr std::chrono::minutes kExecIdleLimit{60};

Task<Result<ExecOutput>> run_exec(SshConnectionPtr conn, std::string command,
                                  std::chrono::steady_clock::duration idle_limit = kExecIdleLimit);

}  // namespace zav::ssh
