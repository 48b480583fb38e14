// The transfer engine: the one shared object that runs the persistent queue. It owns the
// scheduler's state (scheduler.hpp: the runnable jobs, the running ones and their slots) and its
// wake-up signal, the pool of idle connections (connection_pool.hpp) and the connections opened
// ahead of a folder's children (warm_ups.hpp), the set of jobs whose
// transfer replaced a file (replaced_set.hpp), the job writer (job_writer.hpp), the batches that put
// staged files in place on the local disk (durability_batcher.hpp), the two bandwidth
// limiters, the event channel and the shutdown token. A job's row in the store is its single source
// of truth: every change of a row goes through update_job_with or write_job (the change applied to
// the row, the transition check, a write under the row's version, a lost race retried from a fresh
// read, the job_updated event), and the scheduler's view follows each written row.
//
// Lifecycle: make → start (recovers interrupted jobs, spawns the scheduler) → shutdown (cancels the
// scheduler and every running job; those jobs go back to "queued" and resume at the next start).
// The object lives on until the last share is dropped.
// Threads: every member may be called from any thread. The store calls are blocking and short (one
// statement under the store's lock); the runners' and steps' writes go through the job writer's
// thread. The scheduler, the pool, the replaced set and the copy of running jobs' rows each have
// their own mutex, held only for a note, lookup, insert, removal or copy, never across an await;
// two are held at once only in one order: Scheduler::stop takes the job's stop-reason cell inside
// its own, the warm-ups take the pool's inside theirs, and a folder's count of a site's connections
// takes the warm-ups' inside the scheduler's (pool.cpp).
// Errors: CoreError values; the queue operations stop at the first failure without undoing.
#pragma once

#include "core/async/broadcast.hpp"
#include "core/async/cancel.hpp"
#include "core/async/notify.hpp"
#include "core/async/task.hpp"
#include "core/engine/clock.hpp"
#include "core/engine/connection_pool.hpp"
#include "core/engine/durability_batcher.hpp"
#include "core/engine/events.hpp"
#include "core/engine/free_destinations.hpp"
#include "core/engine/job_writer.hpp"
#include "core/engine/new_job.hpp"
#include "core/engine/replaced_set.hpp"
#include "core/engine/retry_delay.hpp"
#include "core/engine/scheduler.hpp"
#include "core/engine/site_connector.hpp"
#include "core/engine/source_mark.hpp"
#include "core/engine/step_outcome.hpp"
#include "core/engine/warm_ups.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/fs/tree_limits.hpp"
#include "core/store/transfer_job.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zav {

class Store;
struct Limiters;
class Engine;

// A connection handed to a job, with the key it was made under.
struct JobConnection {
  RemoteFsPtr fs;
  std::string key;
};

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
  using Change = std::function<void(TransferJob&)>;
  // Re-reads the row, applies `change`, checks the move, writes under the version; a lost race is
  // retried from a fresh read (three writes in all, then "job {}: too many concurrent updates").
  // Answers the written row, also sent as job_updated.
  Result<TransferJob> update_job_with(std::string_view id, const Change& change);
  Result<TransferJob> set_destination(std::string_view id, std::string path, bool local);
  Result<TransferJob> mark_verifying(std::string_view id);
  Result<TransferJob> set_digest(std::string_view id, std::optional<std::string> digest);
  // The same change carried out by the job writer (off the runtime's threads, grouped with other
  // changes into one commit); `history` adds the history row in the same transaction. What the
  // runners and transfer steps use.
  Task<Result<TransferJob>> write_job(std::string id, Change change, JobWriter::HistoryFn history = {});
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
  // Notes the stored runnable rows in the scheduler's view again, for rows written behind the
  // engine's back (tools, tests; start reads them once).
  Status reload_queue();
  // The job's id followed by its direct children's ids (created_at, then row order).
  Result<std::vector<std::string>> job_with_descendants(std::string_view id);

  // ---- Connections for jobs.
  // A pooled connection (fresh, made with the site's current settings; the stale ones found on the
  // way are closed in the background), else a new one, given up when `token` is cancelled.
  Task<Result<JobConnection>> acquire_connection(std::string site_id, CancellationToken token = {});
  Task<void> release_connection(std::string site_id, std::string key, RemoteFsPtr connection, bool reusable);
  // A folder job about to queue `files` children: opens in the background, without a login prompt,
  // the connections they will use beyond the folder's own (given back to the pool for one of them),
  // for each site they connect to, within the site's limit less the connections it has in use,
  // idle or being opened. A job that finds no pooled connection then waits for one of these rather
  // than make its own; a failed one lets a waiting job connect itself.
  void warm_up_connections(const TransferJob& folder, std::size_t files);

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
  std::size_t pooled_count(std::string_view site_id) const { return pool_.idle_count(site_id); }
  std::size_t warming_count(const std::string& site_id) const { return warm_ups_.in_flight(site_id); }
  std::size_t replaced_count() const { return replaced_.size(); }
  const Scheduler& scheduler() const { return scheduler_; }
  // True from start until the scheduler task has ended after shut-down.
  bool scheduler_running() const { return scheduler_running_.load(); }

  // ---- Parts of the scheduler and the runner, callable on their own for tests.
  // One scheduler pass: due retries back to the queue, the bandwidth window, the jobs that can
  // start, stale pooled connections closed. Answers whether the scheduler should go on.
  Task<bool> scheduler_pass();
  // Carries one started job to its final state.
  Task<void> run_job(std::string id, CancellationToken token, std::shared_ptr<StopCell> stop);
  // A folder job's body: walks the source tree, makes the folders, queues one child per file.
  Task<Result<StepOutcome>> expand_folder(const TransferJob& job, const RemoteFsPtr& site,
                                          const RemoteFsPtr& dest, const CancellationToken& token);
  // The scheduler's body; ends when the engine shuts down.
  Task<void> run_scheduler();

 private:
  explicit Engine(EngineOptions options);

  // Scheduler steps.
  Task<void> wake_due_retries(std::int64_t now);
  // Spawns a runner for each job the scheduler's view lets start now.
  void start_chosen(const Settings& settings, std::int64_t now);
  // After a runner gave back its slots: the jobs they let start are started here and now, without
  // a pass of the scheduler's task (its wake-up, its look at other connections' commits under the
  // store's lock, its timer set again), which a small file's end cost every time. What else a
  // pass does (due retries, the bandwidth window, other processes' rows, stale connections) waits
  // for the task's next pass, at least once a second, or for a wake-up.
  void start_freed();
  void apply_bandwidth_window(const Settings& settings, std::int64_t now);
  // New jobs just stored (enqueue, a folder's children) join the scheduler's view with their rowids.
  void note_new_jobs(const std::vector<TransferJob>& jobs, const std::vector<std::int64_t>& rowids);
  // Runner helpers.
  Task<Result<StepOutcome>> run_body(const TransferJob& job, const RemoteFsPtr& src, const RemoteFsPtr& dst,
                                     const CancellationToken& token);
  // `spends_attempt` false: a connect refused while its site was held (the probe of a site that is
  // down), which is no attempt of the job: it waits its back-off again with its attempts as they were.
  Task<Result<TransferJob>> record_failure(std::string id, const CoreError& error,
                                           JobWriter::HistoryFn history, bool spends_attempt = true);
  // The history row a finished file job's final write adds (site names looked up now).
  JobWriter::HistoryFn history_for(const TransferJob& job, EngineClock::Instant started);
  // The last written row of each running job, so its next change needs no read first.
  void track_row(const std::string& id);
  void untrack_row(const std::string& id);
  std::optional<TransferJob> known_row(std::string_view id) const;
  // After every written change: the copy of a running job's row, the observer, job_updated.
  void after_write(const TransferJob& job);
  Task<void> remove_partial_file(const TransferJob& job, RemoteFsPtr site_conn, RemoteFsPtr dest_conn);
  // One job's resume (queue.cpp); after its runner's end, the resume asked while it was stopping
  // (the runner wakes the scheduler after it).
  Status resume_one(const std::string& id);
  void resume_after_stop(const std::string& id);
  // jobs_added events of at most kJobsPerEvent jobs each; nothing for an empty list.
  void announce_added(const std::vector<TransferJob>& jobs);
  void spawn_partial_removal(std::vector<TransferJob> jobs);
  void spawn_closing(std::vector<RemoteFsPtr> connections);
  // One warm-up connection, handed on as it lands (warm_ups.hpp); ended by shut-down.
  void spawn_warm_up(std::string site_id, std::string key);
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

  std::unique_ptr<JobWriter> writer_;
  mutable std::mutex rows_mutex_;
  std::unordered_map<std::string, std::optional<TransferJob>> rows_;

  Scheduler scheduler_;
  ConnectionPool pool_;
  WarmUps warm_ups_{pool_};
  ReplacedSet replaced_;
  std::shared_ptr<DurabilityBatcher> durability_ = DurabilityBatcher::make();
  std::atomic<bool> scheduler_running_{false};
  std::uint64_t seen_outside_ = 0;  // the scheduler task's own: Store::outside_changes last seen

  std::mutex executor_mutex_;
  std::optional<asio::any_io_executor> executor_;
};

}  // namespace zav
