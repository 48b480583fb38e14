// A folder job's body (the runner's, job_runner.hpp): walks the source tree, makes the folders on
// the destination side and queues one child job per file, an event's worth at a time, so that the
// first children may start while the walk goes on; the children then run on their own under the
// scheduler. A walk done again (a retry) queues no second job for a file.
#pragma once

#include "core/async/cancel.hpp"
#include "core/async/task.hpp"
#include "core/engine/step_outcome.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/store/transfer_job.hpp"

namespace zav {

class Engine;

class FolderWalk {
 public:
  explicit FolderWalk(Engine& engine) : engine_(engine) {}

  Task<Result<StepOutcome>> expand(const TransferJob& job, const RemoteFsPtr& site, const RemoteFsPtr& dest,
                                   const CancellationToken& token);

 private:
  Engine& engine_;
};

}  // namespace zav
