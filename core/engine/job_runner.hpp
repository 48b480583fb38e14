// The runner part of the Engine: carries one started job to its final state. It marks the job
// "preparing", takes its connections (connection_leases.hpp), runs its body (the transfer step for
// a file, the folder walk for a folder, folder_walk.hpp), gives the connections back, and writes
// one final state (retried, failed, paused, cancelled, completed) with the history row and the log
// lines. A file staged on a disk that syncs in batches waits for its batch (durability_batcher.hpp)
// after its slots are given back.
// Threads: any; one run per started job.
#pragma once

#include "core/async/cancel.hpp"
#include "core/async/task.hpp"
#include "core/engine/folder_walk.hpp"
#include "core/engine/job_writer.hpp"
#include "core/engine/scheduler.hpp"
#include "core/engine/step_outcome.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/store/transfer_job.hpp"

#include <memory>
#include <string>

namespace zav {

class Engine;
class StartGate;

class JobRunner {
 public:
  explicit JobRunner(Engine& engine) : engine_(engine), folders_(engine) {}

  Task<void> run(std::string id, CancellationToken token, std::shared_ptr<StopCell> stop);
  Task<Result<StepOutcome>> expand_folder(const TransferJob& job, const RemoteFsPtr& site,
                                          const RemoteFsPtr& dest, const CancellationToken& token) {
    return folders_.expand(job, site, dest, token);
  }

 private:
  // `gate`: a file's start still being committed (start_gate.hpp), or none.
  Task<Result<StepOutcome>> run_body(const TransferJob& job, const RemoteFsPtr& src, const RemoteFsPtr& dst,
                                     const CancellationToken& token,
                                     std::shared_ptr<StartGate> gate = nullptr);
  // A job found no longer ours as it started (paused, cancelled or removed meanwhile): its row
  // stays as the other writer left it.
  void leave_unstarted(const std::string& id);
  // `spends_attempt` false: a connect refused while its site was held (the probe of a site that is
  // down), which is no attempt of the job: it waits its back-off again with its attempts as they were.
  Task<Result<TransferJob>> record_failure(std::string id, const CoreError& error,
                                           JobWriter::HistoryFn history, bool spends_attempt = true);

  Engine& engine_;
  FolderWalk folders_;
};

}  // namespace zav
