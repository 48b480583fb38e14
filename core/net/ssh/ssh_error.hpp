// The one place where libssh failures become CoreError values.
// A lost connection (disconnected, closed by the server, timed out, a socket failure) is
// CoreError::Connection, which the transfer engine retries; every other failure (key exchange, no
// common algorithm, refused requests, bad packets, key errors…) is CoreError::Protocol.
// Socket failures carry the operating system's text without libssh's "Socket error: " prefix.
// Threads: call on the loop thread that owns the session (it reads the session's last error).
#pragma once

#include <string_view>

#include <libssh/libssh.h>

#include "core/error.hpp"

namespace zav::ssh {

// The session's last error. `fallback` is used when libssh recorded no text.
CoreError ssh_error_to_core(ssh_session session, std::string_view fallback = "the SSH connection failed");

// The sorting itself, on libssh's text and whether the session's socket is gone.
CoreError classify_ssh_error(std::string_view text, bool socket_gone);

}  // namespace zav::ssh
