// The transfer engine: the one shared object that runs the persistent queue. A façade over the parts
// it owns and wires, each in a file pair of its own:
//   JobRows (job_rows.hpp)             every change of a job's row: the versioned change, the job
//                                      writer, the copies of running jobs' rows;
//   SchedulerTask (scheduler_task.hpp) the task whose passes start the jobs the scheduler's view
//                                      (Scheduler, scheduler.hpp) lets start;
//   ConnectionLeases (connection_leases.hpp) the jobs' connections: the pool and the warm-ups;
//   JobRunner (job_runner.hpp)         one started job to its final state; a folder's walk
//                                      (folder_walk.hpp).
// Beside them it holds the set of jobs whose transfer replaced a file (replaced_set.hpp), the
// batches that put staged files in place on the local disk (durability_batcher.hpp), the two
// bandwidth limiters, the event channel and the shutdown token, and does the queue control itself
// (enqueue, resume, pause, cancel). A job's row in the store is its single source of truth: every
// change of a row goes through JobRows (the change applied to the row, the transition check, a
// write under the row's version, a lost race retried from a fresh read, the job_updated event), and
// the scheduler's view follows each written row.
//
// Lifecycle: make → start (recovers interrupted jobs, spawns the scheduler) → shutdown (cancels the
// scheduler and every running job; those jobs go back to "queued" and resume at the next start).
// The object lives on until the last share is dropped; every task it spawns holds a share.
// Threads: every member may be called from any thread. The store calls are blocking and short (one
// statement under the store's lock); the runners' and steps' writes go through the job writer's
// thread. The scheduler, the pool, the replaced set and the copy of running jobs' rows each have
// their own mutex, held only for a note, lookup, insert, removal or copy, never across an await;
// two are held at once only in one order: Scheduler::stop takes the job's stop-reason cell inside
// its own, the warm-ups take the pool's inside theirs, and a folder's count of a site's connections
// takes the warm-ups' inside the scheduler's (connection_leases.cpp).
// Errors: CoreError values; the queue operations stop at the first failure without undoing.
#pragma once

#include "core/async/broadcast.hpp"
#include "core/async/cancel.hpp"
#include "core/async/notify.hpp"
#include "core/async/task.hpp"
#include "core/engine/clock.hpp"
#include "core/engine/connection_leases.hpp"
#include "core/engine/durability_batcher.hpp"
#include "core/engine/events.hpp"
#include "core/engine/free_destinations.hpp"
#include "core/engine/job_rows.hpp"
#include "core/engine/job_runner.hpp"
#include "core/engine/job_writer.hpp"
#include "core/engine/new_job.hpp"
#include "core/engine/replaced_set.hpp"
#include "core/engine/retry_delay.hpp"
#include "core/engine/scheduler.hpp"
#include "core/engine/scheduler_task.hpp"
#include "core/engine/site_connector.hpp"
#include "core/engine/source_mark.hpp"
#include "core/engine/step_outcome.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/fs/tree_limits.hpp"
#include "core/store/transfer_job.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zav {

class Store;
struct Limiters;
class Engine;

// The body of a file job: the transfer step. (engine, job, site connection, destination-site
// connection of a copy or null, job token).
using FileBody = std::function<Task<Result<StepOutcome>>(std::shared_ptr<Engine>, TransferJob, RemoteFsPtr,
                                                         RemoteFsPtr, CancellationToken)>;

// Sees every written change of a job, on the thread that made it, before its job_updated event:
// a path that loses nothing, unlike a receiver of the event channel, which may fall behind. It must
// not block and must not change jobs itself.
using JobObserver = std::function<void(Engine&, const TransferJob&)>;

struct EngineOptions {
  std::shared_ptr<Store> store;
  std::shared_ptr<SiteConnector> connector;
  RemoteFsPtr local;  // this computer's disk (LocalFs): the source of uploads, destination of downloads
  std::shared_ptr<Limiters> limiters;  // null: both at rate 0 (no limit)
  std::shared_ptr<const EngineClock> clock = system_clock();
  std::chrono::milliseconds retry_base{2000};
  std::size_t event_capacity = 1024;
  FileBody file_body;          // empty: run_transfer_step (the transfer step)
  PickFn pick;                 // empty: random_pick (the back-off's spread)
  JobObserver on_job_written;  // optional
  // A folder transfer's walk: deepest nesting and most entries (tests make them small).
  std::size_t walk_depth_limit = kTreeDepthLimit;
  std::size_t walk_entry_limit = kWalkEntryLimit;
};

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  static std::shared_ptr<Engine> make(EngineOptions options);
  ~Engine();

  // ---- Start, shut-down, events, replaced set.
  // Puts jobs left "preparing", "active" or "verifying" by an earlier run back to "queued" and spawns
  // the scheduler on `ex`. The recovery statement's failure is its only error. Call once.
  Status start(asio::any_io_executor ex);
  // Cancels the scheduler and every running job (their jobs go back to "queued", partial files stay)
  // and closes the pooled connections in a task of its own. Never fails; repeatable.
  void shutdown();
  bool is_shut_down() const { return shutdown_.is_cancelled(); }
  BroadcastReceiver<EngineEvent> subscribe() const { return events_.subscribe(); }
  // Sends without waiting; dropped silently when nobody listens.
  void emit(EngineEvent e);
  // The transfer step notes a job whose destination existed and is being replaced.
  void mark_replaced(std::string_view job_id) { replaced_.mark(job_id, clock_->steady_now()); }
  // Yes once for such a job (the entry is removed). Entries nobody asks for expire, so the set stays
  // small however many jobs end.
  bool take_replaced(std::string_view job_id) { return replaced_.take(job_id); }

  // ---- Versioned changes of a job's row.
  using Change = JobRows::Change;
  // Re-reads the row, applies `change`, checks the move, writes under the version; a lost race is
  // retried from a fresh read (three writes in all, then "job {}: too many concurrent updates").
  // Answers the written row, also sent as job_updated.
  Result<TransferJob> update_job_with(std::string_view id, const Change& change) {
    return rows_.update_with(id, change);
  }
  Result<TransferJob> set_destination(std::string_view id, std::string path, bool local);
  Result<TransferJob> mark_verifying(std::string_view id);
  Result<TransferJob> set_digest(std::string_view id, std::optional<std::string> digest);
  // The same change carried out by the job writer (off the runtime's threads, grouped with other
  // changes into one commit); `history` adds the history row in the same transaction. What the
  // runners and transfer steps use.
  Task<Result<TransferJob>> write_job(std::string id, Change change, JobWriter::HistoryFn history = {}) {
    return rows_.write(std::move(id), std::move(change), std::move(history));
  }
  // Store::set_job_progress through the job writer, without waiting (never fails); the engine's
  // copy of a running job's row follows at once.
  Status save_progress(const std::string& id, std::uint64_t bytes_done,
                       std::optional<std::uint64_t> bytes_total);

  // ---- Queue control.
  // Stores one "queued" job per request (in request order) and announces them.
  Result<std::vector<TransferJob>> enqueue(const std::vector<NewTransfer>& requests);
  Status resume(std::string_view id);
  Status pause(std::string_view id);
  // A user's cancel: the job (and its children) end "cancelled" and their partial files are removed.
  Status cancel(std::string_view id);
  // Yes when the job was running: its stop reason is set and its token cancelled.
  bool stop_running(std::string_view id, StopReason reason) { return scheduler_.stop(id, reason); }
  // After the job's row was deleted from the store.
  void forget_removed(const std::string& id) { rows_.forget_queued(id); }
  // Notes the stored runnable rows in the scheduler's view again, for rows written behind the
  // engine's back (tools, tests; start reads them once).
  Status reload_queue();
  // The job's id followed by its direct children's ids (created_at, then row order).
  Result<std::vector<std::string>> job_with_descendants(std::string_view id);

  // ---- Connections for jobs.
  // A pooled connection (fresh, made with the site's current settings; the stale ones found on the
  // way are closed in the background), else a new one, given up when `token` is cancelled.
  Task<Result<JobConnection>> acquire_connection(std::string site_id, CancellationToken token = {}) {
    return leases_.acquire(std::move(site_id), std::move(token));
  }
  Task<void> release_connection(std::string site_id, std::string key, RemoteFsPtr connection, bool reusable) {
    return leases_.release(std::move(site_id), std::move(key), std::move(connection), reusable);
  }
  // A folder job about to queue `files` children: opens in the background, without a login prompt,
  // the connections they will use beyond the folder's own (given back to the pool for one of them),
  // for each site they connect to, within the site's limit less the connections it has in use,
  // idle or being opened. A job that finds no pooled connection then waits for one of these rather
  // than make its own; a failed one lets a waiting job connect itself.
  void warm_up_connections(const TransferJob& folder, std::size_t files) { leases_.warm_up(folder, files); }

  // ---- What the transfer step and the scheduler use.
  Store& store() const { return *store_; }
  const RemoteFsPtr& local() const { return local_; }
  Limiters& limiters() const { return *limiters_; }
  const EngineClock& clock() const { return *clock_; }
  SourceMarks& source_marks() { return source_marks_; }
  FreeDestinations& free_destinations() { return free_destinations_; }
  std::chrono::milliseconds retry_base() const { return retry_base_; }
  const CancellationToken& shutdown_token() const { return shutdown_; }
  // Signals the scheduler: it starts a pass at once (or right after the one under way).
  void wake() const { wake_.notify_one(); }

  // ---- Inspection (tests, the shell's diagnostics).
  std::size_t running_count() const { return scheduler_.running_count(); }
  bool is_running(std::string_view id) const { return scheduler_.is_running(id); }
  std::size_t pooled_count(std::string_view site_id) const { return leases_.idle_count(site_id); }
  std::size_t warming_count(const std::string& site_id) const { return leases_.warming_count(site_id); }
  std::size_t replaced_count() const { return replaced_.size(); }
  const Scheduler& scheduler() const { return scheduler_; }
  // True from start until the scheduler task has ended after shut-down.
  bool scheduler_running() const { return task_.running(); }
  // The engine's own tasks not yet ended (jobs, the scheduler, warm-ups, connections being closed):
  // zero after shut-down once nothing of the engine's still runs on the runtime, so the runtime can
  // be stopped without a connection's thread completing into it afterwards.
  std::size_t tasks_in_flight() const { return spawned_->load(); }

  // ---- Parts of the scheduler and the runner, callable on their own for tests.
  // One scheduler pass: due retries back to the queue, the bandwidth window, the jobs that can
  // start, stale pooled connections closed. Answers whether the scheduler should go on.
  Task<bool> scheduler_pass() { return task_.pass(); }
  // Carries one started job to its final state.
  Task<void> run_job(std::string id, CancellationToken token, std::shared_ptr<StopCell> stop) {
    return runner_.run(std::move(id), std::move(token), std::move(stop));
  }
  // A folder job's body: walks the source tree, makes the folders, queues one child per file.
  Task<Result<StepOutcome>> expand_folder(const TransferJob& job, const RemoteFsPtr& site,
                                          const RemoteFsPtr& dest, const CancellationToken& token) {
    return runner_.expand_folder(job, site, dest, token);
  }
  // The scheduler's body; ends when the engine shuts down.
  Task<void> run_scheduler() { return task_.run(); }

 private:
  // The parts reach the shared state below; Engine wires them.
  friend class ConnectionLeases;
  friend class FolderWalk;
  friend class JobRunner;
  friend class SchedulerTask;

  explicit Engine(EngineOptions options);

  // After every written change (JobRows): the scheduler's view, the observer, job_updated.
  void row_written(const TransferJob& job);
  // New jobs just stored (enqueue, a folder's children) join the scheduler's view with their rowids.
  void note_new_jobs(const std::vector<TransferJob>& jobs, const std::vector<std::int64_t>& rowids);
  // One job's resume; after its runner's end, the resume asked while it was stopping (the runner
  // wakes the scheduler after it).
  Status resume_one(const std::string& id);
  void resume_after_stop(const std::string& id);
  // jobs_added events of at most kJobsPerEvent jobs each; nothing for an empty list.
  void announce_added(const std::vector<TransferJob>& jobs);
  void spawn_closing(std::vector<RemoteFsPtr> connections);
  void spawn(Task<void> task);

  std::shared_ptr<Store> store_;
  std::shared_ptr<SiteConnector> connector_;
  RemoteFsPtr local_;
  std::shared_ptr<Limiters> limiters_;
  std::shared_ptr<const EngineClock> clock_;
  std::chrono::milliseconds retry_base_;
  FileBody file_body_;
  PickFn pick_;
  JobObserver on_job_written_;
  std::size_t walk_depth_limit_, walk_entry_limit_;

  SourceMarks source_marks_;
  FreeDestinations free_destinations_;
  Notify wake_;
  BroadcastSender<EngineEvent> events_;
  CancellationToken shutdown_;

  JobRows rows_;
  Scheduler scheduler_;
  ConnectionLeases leases_{*this};
  JobRunner runner_{*this};
  SchedulerTask task_{*this};
  ReplacedSet replaced_;
  std::shared_ptr<DurabilityBatcher> durability_ = DurabilityBatcher::make();

  std::shared_ptr<std::atomic<std::size_t>> spawned_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::mutex executor_mutex_;
  std::optional<asio::any_io_executor> executor_;
};

}  // namespace zav
