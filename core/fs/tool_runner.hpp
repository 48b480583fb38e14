// Runs one server-side tool command (tar, zip, unzip…) through a backend's `exec` and turns its exit
// status into success or a readable CoreError. The caller builds the command (core/fs/ops/archive.hpp)
// and has checked `features().exec`.
//
// Threads: a coroutine on the caller's task; no state. Errors: exec's own failure unchanged;
// status 127 → CoreError::Protocol "the server does not have the tool needed: {stderr}"; any other
// status or none → CoreError::Storage "the server reported a problem: {stderr, else stdout}".
#pragma once

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"

#include <string>

namespace zav {

Task<Status> run_archive_tool(RemoteFs& fs, std::string command);

// The judgement alone, for an answer already in hand.
Status judge_tool_output(const ExecOutput& out);

}  // namespace zav
