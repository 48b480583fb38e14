// What the engine lends a transfer step (and its verification): versioned job changes, the set of
// replaced jobs, saved sites, the local backend, the limiters, the memory of resumable sources, the
// destinations seen free and the progress sink. The Engine implements it through a small adapter; tests
// implement it over an in-memory job row. Threads: every member may be called from the step's task on any
// worker thread.
#pragma once

#include "core/async/runtime.hpp"
#include "core/engine/free_destinations.hpp"
#include "core/engine/progress.hpp"
#include "core/engine/source_mark.hpp"
#include "core/engine/throttle.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/store/profile.hpp"
#include "core/store/transfer_job.hpp"

#include <functional>
#include <string>

namespace zav {

// A change applied to a freshly read job row.
using JobChange = std::function<void(TransferJob&)>;

// What the engine lends a transfer step; the Engine implements it. The ProgressSink half carries
// the "progress" events and Store::set_job_progress.
class StepHost : public ProgressSink {
 public:
  // The versioned change: re-read the row, apply `change`, check the state transition, write with
  // the version check (three tries on "modified concurrently", then "job {}: too many concurrent
  // updates"), send job_updated with the written row and answer it.
  virtual Task<Result<TransferJob>> update_job_with(std::string job_id, JobChange change) = 0;
  // Adds the id to the engine's set of jobs that replaced an existing file.
  virtual void note_replaced(const std::string& job_id) = 0;
  // Store::get_profile; the step treats any failure as "this site keeps no versions".
  virtual Task<Result<Profile>> load_profile(std::string profile_id) = 0;
  // The engine's local backend: source of uploads, destination of downloads.
  virtual RemoteFsPtr local_fs() = 0;
  // The engine's pair of bandwidth limiters.
  virtual Limiters& limiters() = 0;
  // The engine's memory of sources whose staged files may be resumed.
  virtual SourceMarks& source_marks() = 0;
  // The engine's notes of child jobs whose destination their folder job saw free.
  virtual FreeDestinations& free_destinations() = 0;
  // Waited for before the step's first write (of the destination or of the row): the host's own
  // commit of the row's start (start_gate.hpp). An error ends the step, nothing written.
  virtual Task<Status> row_ready() { co_return Status{}; }
  // Yes when the host puts staged files in place itself on a backend with batched syncs (the
  // step then answers StepStaged); else the step puts every file in place.
  virtual bool settles_staged_files() const { return false; }
};

}  // namespace zav
