// The names of an open folder handle (of `path`, named in errors): READDIRs kept `in_flight` at a time by the
// loop, a new one sent as each answer comes (a window that slides, so the server never waits for a whole
// batch to come back), until an EOF. Every READDIR sent is answered before the names are handed back: a
// server that works out of order may put a chunk behind an EOF. The handle stays open.
// Threads: awaited from any task; the chain runs on the session's loop.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/fs/sftp/sftp_session.hpp"
#include "core/fs/sftp/sftp_wire.hpp"

namespace zav::sftp {

// Fails with the first failing answer (a status other than EOF, a malformed NAME reply), or a
// protocol error past `limit` names (a server that never says EOF). A cancel of the awaiting task
// answers Cancelled; the chain sends nothing more.
Task<Result<std::vector<NameItem>>> read_dir_names(const SftpSessionPtr& session, std::string path,
                                                   std::string handle, std::size_t in_flight,
                                                   std::size_t limit);

}  // namespace zav::sftp
