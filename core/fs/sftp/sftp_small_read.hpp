// A look at a path and, for a regular file of at most `limit` bytes, its bytes: LSTAT, then OPEN,
// READ up to the size the look saw (with a READ of the one byte after it beside the last, so that a
// file that grew since the look shows one byte longer), and a CLOSE nobody waits for, each request
// sent by the loop from the reply before it. The task waits once for the whole chain instead of once per
// round trip (each wait is a hand-over to the loop and back, most of a small file's cost). Only what the look
// saw as a regular file is opened: opening a FIFO for reading would block the server's session.
// Threads: awaited from any task; the chain runs on the session's loop.
#pragma once

#include <cstdint>
#include <string>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/fs/sftp/sftp_session.hpp"

namespace zav::sftp {

// The entry as `stat` gives it (none: nothing there) and the bytes of a regular file within the
// limit that the look saw with a size; errors as `stat` and `download` give them. A cancel of the
// awaiting task answers Cancelled; the chain stops at its next reply and closes a handle it opened.
Task<Result<StatAndBytes>> read_small(const SftpSessionPtr& session, std::string path, std::uint64_t limit);

}  // namespace zav::sftp
