// Verification: after the size check, the job moves to "verifying" and the SHA-256 digests of the
// source and of the staged file are computed at once, each read back through its own backend from
// offset 0 (no limiter, no progress). Equal digests answer the source digest; different ones fail
// with CoreError::Integrity "SHA-256 mismatch (source {}, destination {})" after removing the
// staged file when the caller allows it (it does not when removing would leave the destination
// with neither the old nor the new file).
//
// Threads: runs in the job's task; the two reads run side by side. Errors: the refused move to
// "verifying" and read failures pass through (the staged file then stays). Cancellation: the job's
// token ends both reads with CoreError::Cancelled.
#pragma once

#include "core/async/runtime.hpp"
#include "core/engine/step_host.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/store/transfer_job.hpp"

#include <string>

namespace zav {

class CancellationToken;

struct VerifyTarget {
  RemoteFsPtr source;
  std::string source_path;
  RemoteFsPtr dest;
  std::string staging_path;
  bool remove_on_mismatch = true;
};

Task<Result<std::string>> verify_transfer(StepHost& host, const TransferJob& job, VerifyTarget target,
                                          CancellationToken cancel);

}  // namespace zav
