// Store operations on `transfer_jobs`: each holds the lock for its one statement.
#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/store/job_row.hpp"
#include "core/store/store.hpp"

namespace zav {
namespace {

constexpr std::string_view kLogTarget = "zav_core::store";

std::string select_sql(std::string_view rest) {
  return fmt::format("SELECT {} FROM transfer_jobs{}", job_column_list(), rest);
}

constexpr std::string_view kQueueOrder = " ORDER BY priority DESC, created_at, rowid";

// What a versioned update writes (the other columns are fixed when the job is added). The statement
// is bound like the insert, so each column keeps its placeholder from the row's declaration.
constexpr std::string_view kUpdatedColumns[] = {
    "state",      "bytes_total",     "bytes_done",  "priority",   "conflict_policy", "verify",
    "attempts",   "next_attempt_at", "error",       "error_code", "conflict",        "digest",
    "updated_at", "started_at",      "finished_at", "local_path", "remote_path",     "source_modified"};
constexpr bool all_are_job_columns() {
  for (std::string_view name : kUpdatedColumns)
    if (job_placeholder(name) == 0) return false;
  return true;
}
static_assert(all_are_job_columns());

// The column's bit in a mask of job_columns() (bind_job_columns, db::differing_columns).
constexpr std::uint64_t column_bit(std::string_view name) {
  return std::uint64_t{1} << (job_placeholder(name) - 1);
}
constexpr std::uint64_t updated_mask() {
  std::uint64_t mask = 0;
  for (std::string_view name : kUpdatedColumns)
    mask |= column_bit(name);
  return mask;
}
constexpr std::uint64_t kUpdatedMask = updated_mask();
// Written by every versioned update, whatever changed: the time, and the progress, which the
// engine's copy of a running job's row holds before the row does (its progress saves wait).
constexpr std::uint64_t kAlwaysWritten =
    column_bit("updated_at") | column_bit("bytes_done") | column_bit("bytes_total");
constexpr std::uint64_t kKeyColumns = column_bit("id") | column_bit("version");

// The update of the columns in `mask` (of kUpdatedMask); one text per mask, kept. Only the columns
// written have placeholders, each its own ?N from the row's declaration.
const std::string& update_sql(std::uint64_t mask) {
  static std::mutex m;
  static std::unordered_map<std::uint64_t, std::string> texts;
  std::lock_guard lock(m);
  auto [it, added] = texts.try_emplace(mask);
  if (added) {
    std::string set;
    for (std::string_view name : kUpdatedColumns)
      if (mask & column_bit(name)) set += fmt::format("{}=?{}, ", name, job_placeholder(name));
    it->second = fmt::format("UPDATE transfer_jobs SET {}version=version+1 WHERE id=?{} AND version=?{}", set,
                             job_placeholder("id"), job_placeholder("version"));
  }
  return it->second;
}

// The statement texts the engine and the queue commands run set-wise.
constexpr std::string_view kRequeueSql =
    "UPDATE transfer_jobs SET state = 'queued', version = version + 1\n"
    "             WHERE state IN ('preparing', 'active', 'verifying')";
// A folder job ends "completed" once its children are queued: it stays while any child is
// unfinished, so no child is left without its parent.
constexpr std::string_view kClearFinishedSql =
    "DELETE FROM transfer_jobs WHERE state IN ('completed', 'cancelled')\n"
    "    AND (parent_id IS NULL OR parent_id NOT IN (SELECT id FROM transfer_jobs WHERE state NOT IN "
    "('completed','cancelled')))\n"
    "    AND NOT EXISTS (SELECT 1 FROM transfer_jobs AS child WHERE child.parent_id = transfer_jobs.id\n"
    "                    AND child.state NOT IN ('completed','cancelled'))";
// Queued and waiting rows of a job about to be removed become "paused" with a new version, so the
// scheduler can neither pick them nor win a start it had begun.
constexpr std::string_view kHoldWithChildrenSql =
    "UPDATE transfer_jobs SET state = 'paused', version = version + 1\n"
    "    WHERE (id = ?1 OR parent_id = ?1) AND state IN ('queued', 'retry_wait')";
constexpr std::string_view kRemoveWithChildrenSql =
    "DELETE FROM transfer_jobs WHERE id = ?1 OR parent_id = ?1";

// Every row of a job query; a row that does not read is skipped with a warning, so one damaged
// row cannot take the whole queue down with it.
Result<std::vector<TransferJob>> job_rows(db::Statement& s) {
  std::vector<TransferJob> jobs;
  for (;;) {
    ZAV_TRY(bool row, s.step());
    if (!row) return jobs;
    auto job = job_from_row(s);
    if (job) {
      jobs.push_back(std::move(*job));
      continue;
    }
    auto id = s.text(0);
    ZAV_LOG_WARN(kLogTarget, "jobs: skipping unreadable job {}: {}", id ? *id : std::string("?"),
                 job.error().detail);
  }
}

// "?1,?2,...": only the count shapes the text; the states themselves are bound.
std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 1; i <= n; ++i)
    out += fmt::format("{}?{}", i > 1 ? "," : "", i);
  return out;
}

}  // namespace

Status Store::insert_job(const TransferJob& job) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(job_insert_sql()));
  ZAV_TRY_VOID(bind_job_columns(s, job));
  return s.run();
}

Status Store::update_job(TransferJob& job, const TransferJob* before) {
  std::lock_guard lock(mutex_);
  return update_job_locked(job, before);
}

Status Store::update_job_locked(TransferJob& job, const TransferJob* before) {
  const std::int64_t now = unix_now();
  // Only what changed: the statement is shorter, and an index whose columns are left alone is not
  // written again.
  const std::uint64_t written =
      before ? (db::differing_columns(job_columns(), *before, job) | kAlwaysWritten) & kUpdatedMask
             : kUpdatedMask;
  ZAV_TRY(db::Statement s, db_.cached(update_sql(written)));
  ZAV_TRY_VOID(bind_job_columns(s, job, written | kKeyColumns));
  ZAV_TRY_VOID(s.bind(job_placeholder("updated_at"), now));
  ZAV_TRY_VOID(s.run());
  if (db_.changes() == 0)
    return fail(CoreError::database(
        fmt::format("job {} was modified concurrently (stale version {})", job.id, job.version)));
  job.version += 1;
  job.updated_at = now;
  return {};
}

Status Store::set_job_progress(std::string_view id, std::uint64_t bytes_done,
                               std::optional<std::uint64_t> bytes_total) {
  std::lock_guard lock(mutex_);
  return set_job_progress_locked(id, bytes_done, bytes_total);
}

Status Store::set_job_progress_locked(std::string_view id, std::uint64_t bytes_done,
                                      std::optional<std::uint64_t> bytes_total) {
  const auto total = detail::clamped_size.bind_value(bytes_total);
  ZAV_TRY(db::Statement s, db_.cached("UPDATE transfer_jobs SET bytes_done = ?2, bytes_total = "
                                      "COALESCE(?3, bytes_total) WHERE id = ?1"));
  ZAV_TRY_VOID(s.bind_all(id, detail::size_column(bytes_done), total));
  return s.run();
}

Result<TransferJob> Store::get_job(std::string_view id) {
  std::lock_guard lock(mutex_);
  return get_job_locked(id);
}

Result<TransferJob> Store::get_job_locked(std::string_view id) {
  static const std::string sql = select_sql(" WHERE id = ?1");
  ZAV_TRY(db::Statement s, db_.cached(sql));
  ZAV_TRY_VOID(s.bind(1, id));
  ZAV_TRY(bool row, s.step());
  if (!row) return fail(CoreError::not_found(fmt::format("job {}", id)));
  return job_from_row(s);
}

Result<std::vector<TransferJob>> Store::child_jobs(std::string_view parent_id) {
  static const std::string sql = select_sql(" WHERE parent_id = ?1 ORDER BY created_at, rowid");
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(sql));
  ZAV_TRY_VOID(s.bind(1, parent_id));
  return job_rows(s);
}

Result<std::vector<TransferJob>> Store::list_jobs() {
  static const std::string sql = select_sql(kQueueOrder);
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(sql));
  return job_rows(s);
}

Result<std::vector<TransferJob>> Store::jobs_in_states(std::span<const JobState> states) {
  if (states.empty()) return std::vector<TransferJob>();
  const std::string sql =
      select_sql(fmt::format(" WHERE state IN ({}){}", placeholders(states.size()), kQueueOrder));
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(sql));
  for (std::size_t i = 0; i < states.size(); ++i)
    ZAV_TRY_VOID(s.bind(static_cast<int>(i + 1), to_text(states[i])));
  return job_rows(s);
}

Result<std::int64_t> Store::requeue_interrupted_jobs() {
  std::lock_guard lock(mutex_);
  ZAV_TRY_VOID(db_.exec(kRequeueSql));
  return db_.changes();
}

Result<std::int64_t> Store::clear_finished_jobs() {
  std::lock_guard lock(mutex_);
  ZAV_TRY_VOID(db_.exec(kClearFinishedSql));
  return db_.changes();
}

Status Store::hold_job_with_children(std::string_view id) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(kHoldWithChildrenSql));
  ZAV_TRY_VOID(s.bind(1, id));
  return s.run();
}

Result<std::int64_t> Store::remove_job_with_children(std::string_view id) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(kRemoveWithChildrenSql));
  ZAV_TRY_VOID(s.bind(1, id));
  ZAV_TRY_VOID(s.run());
  return db_.changes();
}

}  // namespace zav
