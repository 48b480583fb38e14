// The job runner's helpers that other parts of the engine share. The runner itself is
// Engine::run_job (runner.cpp): it marks a started job "preparing", takes its connections, runs its
// body (the transfer step for a file, the folder expansion for a folder), gives the connections
// back, and writes one final state, the history row and the log lines.
#pragma once

#include "core/engine/job_keys.hpp"

#include <string>

namespace zav {

// The name of the staged file beside a destination.
std::string partial_path_of(const std::string& destination);

}  // namespace zav
