// The transfer step: moves the data of one file job (upload, download, or copy from one site to
// another). It checks source and destination, applies the job's conflict policy, stages the data
// under "<destination>.zavpart" (unless the destination backend makes uploads visible only when
// whole), resumes a staged file left by an earlier attempt of the same source, reports progress,
// checks the size, verifies SHA-256 digests when the job asks, keeps the replaced file in the
// site's versions folder and puts the staged file in place (or, on a disk that syncs in batches
// and for a host that settles staged files, leaves that to the host: StepStaged).
//
// The runner calls `transfer_step` once per attempt with the connections it got and awaits it to
// its end; pause, cancel and engine stop reach it through the token (the copy then ends with
// CoreError::Cancelled and the staged file stays for a later attempt).
// Threads: runs inside the job's task; the progress reporter is a task of its own that has ended
// before the step returns. Errors: CoreError values (see the .cpp for the messages); backend and
// store errors pass through unchanged.
#pragma once

#include "core/async/runtime.hpp"
#include "core/engine/step_host.hpp"
#include "core/engine/step_outcome.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/store/transfer_job.hpp"

#include <memory>
#include <string>

namespace zav {

class CancellationToken;

// Moves the data of `job` (the row as the runner read it; not a folder). `site` is the connection
// to the job's `profile_id`; `dest_site` the connection to `dest_profile_id` for a copy (null
// otherwise). Answers Done, Skipped, Conflict or Staged (never Expanded), or the error that ended it.
Task<Result<StepOutcome>> transfer_step(StepHost& host, TransferJob job, RemoteFsPtr site,
                                        RemoteFsPtr dest_site, CancellationToken cancel);

// ".zavpart": appended to a destination path to name its staging file.
inline constexpr std::string_view kPartSuffix = ".zavpart";

}  // namespace zav
