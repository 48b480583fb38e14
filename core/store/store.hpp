// The database object: one SQLite connection ("zav-courier.db" in the application data folder)
// behind one blocking mutex, shared by every thread through a shared_ptr, open until the last
// holder lets go. Each operation takes the mutex for its own statement or short sequence of
// statements and releases it before it answers; it is never held while the network or another
// lock is awaited, so coroutines may call these directly (they block their worker briefly).
// JSON read from a row is parsed after the mutex is released where the operation allows it.
//
// Copies in memory: the settings and the sites read by id are kept once read, so the engine's
// reads per job cost no statement and no JSON parse (a site that is not there is remembered as
// such too). Every write of them through this object drops its copy (the next read loads it
// again), and so does with_connection, whose statements may change anything, and so does a commit
// by another connection to the same file (another process, a tool): each get_profile and
// load_settings first asks SQLite's data_version (a statement under the lock); seen_profile and
// seen_settings answer the copy as of the last look.
//
// batch(): many job and history writes in one transaction, one commit for all of them.
//
// Errors: every SQLite failure is CoreError::Database with SQLite's text. Values are always bound
// to placeholders; no SQL text is ever built from a value.
//
// Rows that cannot be read (a damaged or hand-edited file, a size beyond the signed 64-bit range
// written by an older build) cost only themselves in the list operations: they are skipped with a
// warning (target "zav_core::store") instead of failing the whole list, so one bad row cannot
// brick the queue or the site list. Reading a single row by its id still reports the failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/db/checkpointer.hpp"
#include "core/db/connection.hpp"
#include "core/error.hpp"
#include "core/store/history.hpp"
#include "core/store/profile.hpp"
#include "core/store/scheduled_job.hpp"
#include "core/store/settings.hpp"
#include "core/store/transfer_job.hpp"

namespace zav {

inline constexpr std::string_view kDatabaseFileName = "zav-courier.db";

class Store;

// The job and history statements of one Store::batch, run inside its transaction under its lock.
class StoreBatch {
 public:
  // As the Store operations of the same names.
  Result<TransferJob> get_job(std::string_view id);
  Status update_job(TransferJob& job, const TransferJob* before = nullptr);
  Result<std::int64_t> insert_history(const HistoryEntry& entry);
  Status set_job_progress(std::string_view id, std::uint64_t bytes_done,
                          std::optional<std::uint64_t> bytes_total);
  // Statements on the job and history tables only, as Store::with_job_tables, inside the batch.
  template <class F>
  auto with_job_tables(F&& f) {
    return f(connection());
  }
  // Runs `f` as one piece of the batch: when it fails, its own writes are undone (a savepoint) and
  // the rest of the batch stays. Answers f's result.
  Status piece(const std::function<Status()>& f);

 private:
  friend class Store;
  explicit StoreBatch(Store& store) : store_(store) {}
  db::Connection& connection();
  Store& store_;
};

class Store {
 public:
  // Creates the folder (CoreError::Io on failure), opens or creates the file, sets WAL and foreign
  // keys, and applies the schema and its migration in one transaction (CoreError::Database).
  static Result<std::shared_ptr<Store>> open(const std::filesystem::path& data_dir);
  // The same on a file of the caller's choice (tools, tests).
  static Result<std::shared_ptr<Store>> open_file(const std::filesystem::path& file);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // ---- transfer jobs (table transfer_jobs) ----------------------------------------------------

  // Writes all 27 columns as the record holds them (version and times included). An existing id
  // fails with the primary-key error. Sizes beyond the signed 64-bit range are stored as its maximum.
  Status insert_job(const TransferJob& job);
  // Compare-and-set on `version`: writes every changeable column, raises the row's version by one
  // and sets updated_at to now. On success the record carries the new version and updated_at; when
  // the row is gone or holds another version: Database "job {id} was modified concurrently (stale
  // version {v})" and the record is left as it was. Never changes id, parent_id, profile_id,
  // dest_profile_id, direction, is_dir, max_attempts, created_at. With `before` (the row as stored
  // at the record's version, the change applied since), only the columns that differ from it are
  // written, and the progress (bytes_done, bytes_total) always: the same row in fewer columns.
  Status update_job(TransferJob& job, const TransferJob* before = nullptr);
  // Progress without a version change; an absent total keeps the stored one; an unknown id is no error.
  Status set_job_progress(std::string_view id, std::uint64_t bytes_done,
                          std::optional<std::uint64_t> bytes_total);
  // NotFound "job {id}" when there is no such row; Database when the row cannot be read.
  Result<TransferJob> get_job(std::string_view id);
  // Direct children, by created_at then insertion order.
  Result<std::vector<TransferJob>> child_jobs(std::string_view parent_id);
  // Every job, by priority (highest first), then created_at, then insertion order.
  Result<std::vector<TransferJob>> list_jobs();
  // The jobs in any of the states, in the order of list_jobs; an empty list answers no jobs.
  Result<std::vector<TransferJob>> jobs_in_states(std::span<const JobState> states);
  // Start-up recovery: "preparing", "active" and "verifying" jobs back to "queued", each with its
  // version raised by one (so a stale copy loses its next update). Answers the rows changed.
  Result<std::int64_t> requeue_interrupted_jobs();
  // Removes "completed" and "cancelled" jobs, except children of a folder job still unfinished and
  // folder jobs with an unfinished child; "failed" jobs stay. Answers the rows removed.
  Result<std::int64_t> clear_finished_jobs();
  // The job and its direct children that are "queued" or "retry_wait" become "paused" (version
  // raised), so none of them starts before a removal; the rest are left alone.
  Status hold_job_with_children(std::string_view id);
  // Removes the job and its direct children. Answers the rows removed.
  Result<std::int64_t> remove_job_with_children(std::string_view id);

  // ---- transfer history (table history) -------------------------------------------------------

  // Records a finished transfer (entry.id is ignored; finished_at is written as given) and, in the
  // same hold of the lock, trims the table to its newest 20000 ids whenever the new id is a multiple
  // of 500. Answers the new row's id.
  Result<std::int64_t> insert_history(const HistoryEntry& entry);
  // One page, newest first (ties: higher id first), matching `search` as a literal text anywhere in
  // the source, destination, site, destination site or error (ASCII letters without regard to
  // case); an empty search matches every row. The page size is clamped to 0..1000 and a negative
  // offset reads as 0.
  Result<std::vector<HistoryEntry>> list_history(std::string_view search, std::int64_t limit,
                                                 std::int64_t offset);
  Status clear_history();

  // ---- trusted SSH host keys (table known_hosts) ----------------------------------------------

  // Every trusted key of a host and port (one per algorithm), in no particular order.
  Result<std::vector<KnownHost>> known_hosts_for(std::string_view host, std::uint16_t port);
  // Every trusted key, by host then port.
  Result<std::vector<KnownHost>> list_known_hosts();
  // Adds the key, or replaces the fingerprint and time of the same host, port and algorithm.
  Status trust_host_key(const KnownHost& key);
  // Removes the keys of every algorithm of the host and port.
  Status forget_host(std::string_view host, std::uint16_t port);

  // ---- saved sites (tables profiles and profile_tombstones) -----------------------------------

  // NotFound "profile {id}"; Database with the reader's message and position for a row that does
  // not read.
  Result<Profile> get_profile(std::string_view id);
  // The same without a look at other connections' commits first: what the last look (any
  // get_profile, load_settings or outside_changes) left. For lookups made for every job by a caller
  // that looks often enough itself (the engine's scheduler, at every pass); shared, not copied.
  Result<std::shared_ptr<const Profile>> seen_profile(std::string_view id);
  // validate_profile first (Invalid, nothing written); then inserts or replaces the row (created_at
  // kept for an existing id, updated_at = the given time) and removes the id's tombstone.
  Status save_profile(const Profile& profile, std::int64_t updated_at);
  // Every readable site in name order (ASCII letters without regard to case).
  Result<std::vector<Profile>> list_profiles();
  // Deletes the site (a missing one is no error) and records its tombstone at now / at `time`; a
  // stored tombstone only moves forward in time. One hold of the lock for both statements.
  Status delete_profile(std::string_view id);
  Status delete_profile_at(std::string_view id, std::int64_t time);
  Result<std::vector<Tombstone>> list_tombstones();
  // Every site with its row's updated_at, in id order, read under one hold of the lock; unlike
  // list_profiles, a row that does not read fails the whole list (Database with the reader's text).
  Result<std::vector<std::pair<Profile, std::int64_t>>> list_profiles_with_times();

  // ---- settings (table settings, row 'app') ---------------------------------------------------

  // The stored settings, or the default record when none are stored or the stored text does not
  // read (logged once per distinct text; the text itself is kept, see save_settings). A document
  // without limitsVersion has its old default limits 4 and 2 raised to 10 and 6. Only a database
  // failure is an error.
  Result<Settings> load_settings();
  // load_settings without the look, as seen_profile.
  Result<Settings> seen_settings();
  // Whether the stored settings read as a settings document (none stored: yes); for readers that
  // must not take the defaults for an unreadable document's choice (the updater).
  Result<bool> settings_readable();
  // Refuses limits of 0 ("limits must be at least 1") and over 100 ("at most 100 simultaneous
  // transfers") as Invalid before touching the database. A stored value that does not read (a text
  // that is no settings document, or a value that is not text at all) is copied to the row
  // 'app.unreadable' before it is replaced, so a save never silently destroys it nor is blocked by it.
  Status save_settings(const Settings& settings);
  // Load, change and save in one hold of the lock, so two writers cannot lose each other's change.
  // `change` works on the loaded record; an error from it saves nothing and is answered. `change`
  // must not call the Store.
  Status update_settings(const std::function<Status(Settings&)>& change);

  // ---- scheduled jobs (table schedules) -------------------------------------------------------

  // Inserts the job or replaces the stored one with its id.
  Status save_schedule(const ScheduledJob& job);
  // Every readable job (disabled ones too), by name lower-cased with the full Unicode rules, stable.
  // A row that does not read as a job is skipped with the warning "schedules: skipping unreadable
  // job: {}"; a row whose data is not text fails the list.
  Result<std::vector<ScheduledJob>> list_schedules();
  // A missing id is no error.
  Status delete_schedule(std::string_view id);

  // ---- batches and outside changes -----------------------------------------------------------

  // Called (on the writer's thread, no lock held) whenever the settings' copy is dropped: after a
  // save, a raw statement or another connection's commit. One listener; it must not block.
  void on_settings_change(std::function<void()> listener);
  // How many times a commit by another connection to the file has been seen so far (checked now):
  // a caller that keeps its own view of the rows reads them again when the count moves.
  Result<std::uint64_t> outside_changes();

  // Runs `f` under the lock inside one IMMEDIATE transaction, committed when `f` succeeds and
  // rolled back otherwise: a group of small writes costs one commit. `f` must use only `batch`.
  Status batch(const std::function<Status(StoreBatch&)>& f);

  // Runs `f(connection)` under the lock: for the statements of tools and tests only. The copies in
  // memory are dropped afterwards.
  template <class F>
  auto with_connection(F&& f) {
    struct Drop {
      Store& s;
      ~Drop() { s.drop_cached(); }
    } drop{*this};
    std::lock_guard lock(mutex_);
    return f(db_);
  }
  // The same for statements on the job and history tables only (the engine's queue reads): the
  // copies of the settings and sites stay.
  template <class F>
  auto with_job_tables(F&& f) {
    std::lock_guard lock(mutex_);
    return f(db_);
  }

 private:
  friend class StoreBatch;
  explicit Store(db::Connection db) : db_(std::move(db)) {}
  // Under the lock.
  Result<TransferJob> get_job_locked(std::string_view id);
  Status update_job_locked(TransferJob& job, const TransferJob* before);
  Status set_job_progress_locked(std::string_view id, std::uint64_t bytes_done,
                                 std::optional<std::uint64_t> bytes_total);
  Result<std::int64_t> insert_history_locked(const HistoryEntry& entry);
  // The copies in memory, under cache_mutex_; the two mutexes are taken one at a time, never
  // nested. A read fills its copy only when no write dropped the copies since it began (the
  // generation).
  void drop_cached();
  void drop_cached_profile(std::string_view id);
  // Under the lock: whether another connection committed since the last look (counted).
  Result<bool> look_outside_locked();
  // Drops the copies when another connection committed since the last look.
  Status follow_outside();
  // The stored settings row: its text, or a value of another type (a blob, a number), or nothing.
  struct StoredSettings {
    std::optional<std::string> text;
    bool other_type = false;
  };
  Result<StoredSettings> read_stored_settings();  // under the lock
  Settings settings_from_stored(const StoredSettings& stored);
  // Writes the record; a `current` row that does not read is first put aside as 'app.unreadable'.
  Status write_settings_locked(const Settings& settings, const StoredSettings& current);

  std::mutex mutex_;
  db::Connection db_;
  // The log's checkpoints off the threads that write (none when it could not start); gone before db_.
  std::unique_ptr<db::Checkpointer> checkpointer_;
  std::int64_t data_version_ = -1;
  std::uint64_t outside_changes_ = 0;
  std::mutex cache_mutex_;
  std::uint64_t cache_generation_ = 0;
  std::optional<Settings> settings_copy_;
  std::function<void()> settings_listener_;
  // Looked up by a view of the id, without making a string of it.
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  // A null copy: no such site, as of the last look.
  std::unordered_map<std::string, std::shared_ptr<const Profile>, IdHash, std::equal_to<>> profile_copies_;
  // The last unreadable settings text that was reported, so a load every few seconds warns once.
  std::mutex report_mutex_;
  std::string reported_bad_settings_;
  bool reported_once_ = false;
};

}  // namespace zav
