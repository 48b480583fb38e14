// The rule of which job state may follow which, and the error a refused move gives. Every writer of
// a job's row checks its move here (through Engine::update_job_with), so the queue never shows a
// state the engine cannot leave sensibly. Pure functions: no I/O, any thread.
#pragma once

#include "core/error.hpp"
#include "core/store/transfer_job.hpp"

namespace zav {

// "completed", "failed" and "cancelled": the job ended (for good or until the user resumes it).
bool is_finished(JobState s);

// Whether a job in `from` may be moved to `to`; a move to the same state is always allowed.
bool can_transition(JobState from, JobState to);

// CoreError::Invalid "cannot move a {from} transfer to {to}".
CoreError transition_error(JobState from, JobState to);

}  // namespace zav
