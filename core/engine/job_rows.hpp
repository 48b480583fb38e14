// The job rows part of the Engine: every change of a job's row goes through it. A versioned change
// re-reads the row (or takes the running job's last written copy), applies the change, checks the
// move (job_state.hpp), writes under the row's version and retries a lost race from a fresh read;
// the job writer (job_writer.hpp) does the same off the runtime's threads, grouped into commits.
// Each written row is handed to `Written` (the engine: the scheduler's view, the observer,
// job_updated).
// Threads: every member may be called from any thread; the copies of running and queued jobs' rows
// have one mutex, held for a lookup, insert, removal or copy only.
#pragma once

#include "core/async/task.hpp"
#include "core/engine/job_writer.hpp"
#include "core/error.hpp"
#include "core/store/transfer_job.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zav {

class Store;

class JobRows {
 public:
  using Change = std::function<void(TransferJob&)>;
  using Written = std::function<void(const TransferJob&)>;

  JobRows(std::shared_ptr<Store> store, Written written);

  // Three writes in all, then "job {}: too many concurrent updates". Answers the written row.
  Result<TransferJob> update_with(std::string_view id, const Change& change);
  // The same change through the job writer; `history` adds the history row in the same commit.
  Task<Result<TransferJob>> write(std::string id, Change change, JobWriter::HistoryFn history = {});
  // Store::set_job_progress through the job writer, without waiting; the copy follows at once.
  void save_progress(const std::string& id, std::uint64_t bytes_done,
                     std::optional<std::uint64_t> bytes_total);
  // After every written change: the copy of a running job's row, then `Written`.
  void after_write(const TransferJob& job);

  // The last written row of each running job, so its next change needs no read first.
  void track(const std::string& id);
  void untrack(const std::string& id);
  std::optional<TransferJob> known(std::string_view id) const;

  // The last row the engine wrote or inserted of each queued job (at most kQueuedRows), so that its
  // start needs no read: taken by its runner. A copy gone stale (another process changed the row)
  // costs the start's commit a fresh read and the runner a second look (start_gate.hpp).
  void note_queued(const TransferJob& job);
  std::optional<TransferJob> take_queued(const std::string& id);
  // A queued row deleted outside the engine (the queue's Remove): its copy goes too, so removals do
  // not fill the kQueuedRows places.
  void forget_queued(const std::string& id);
  static constexpr std::size_t kQueuedRows = 8192;
  // `write` from a given row in place of the running job's copy.
  Task<Result<TransferJob>> write_from(TransferJob known, Change change);

  JobWriter& writer() { return *writer_; }

 private:
  std::shared_ptr<Store> store_;
  Written written_;
  std::unique_ptr<JobWriter> writer_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::optional<TransferJob>> rows_;
  std::unordered_map<std::string, TransferJob> queued_;
};

}  // namespace zav
