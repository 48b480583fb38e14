// Store operations on `transfer_jobs`: each holds the lock for its one statement.
#include <fmt/format.h>

#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/store/job_row.hpp"
#include "core/store/store.hpp"

namespace zav {
namespace {

constexpr std::string_view kLogTarget = "zav_core::store";

const std::string& insert_sql() {
  static const std::string sql =
      fmt::format("INSERT INTO transfer_jobs({}) VALUES ({})", kJobColumns, job_placeholders());
  return sql;
}

std::string select_sql(std::string_view rest) {
  return fmt::format("SELECT {} FROM transfer_jobs{}", kJobColumns, rest);
}

constexpr std::string_view kQueueOrder = " ORDER BY priority DESC, created_at, rowid";

constexpr std::string_view kUpdateSql =
    "UPDATE transfer_jobs SET state=?2, bytes_total=?3, bytes_done=?4, priority=?5, conflict_policy=?6, "
    "verify=?7, attempts=?8, next_attempt_at=?9, error=?10, error_code=?11, conflict=?12, digest=?13, "
    "updated_at=?14, started_at=?15, finished_at=?16, local_path=?17, remote_path=?18, source_modified=?20, "
    "version=version+1 WHERE id=?1 AND version=?19";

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
  ZAV_TRY(db::Statement s, db_.cached(insert_sql()));
  ZAV_TRY_VOID(bind_job_columns(s, job));
  return s.run();
}

Status Store::update_job(TransferJob& job) {
  const std::int64_t now = unix_now();
  std::optional<std::int64_t> total;
  if (job.bytes_total) total = size_column(*job.bytes_total);
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(kUpdateSql));
  ZAV_TRY_VOID(s.bind_all(job.id, to_text(job.state), total, size_column(job.bytes_done), job.priority,
                          to_text(job.conflict_policy), job.verify, job.attempts, job.next_attempt_at,
                          job.error, job.error_code, conflict_column(job.conflict), job.digest, now,
                          job.started_at, job.finished_at, job.local_path, job.remote_path, job.version,
                          job.source_modified));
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
  std::optional<std::int64_t> total;
  if (bytes_total) total = size_column(*bytes_total);
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached("UPDATE transfer_jobs SET bytes_done = ?2, bytes_total = "
                                      "COALESCE(?3, bytes_total) WHERE id = ?1"));
  ZAV_TRY_VOID(s.bind_all(id, size_column(bytes_done), total));
  return s.run();
}

Result<TransferJob> Store::get_job(std::string_view id) {
  static const std::string sql = select_sql(" WHERE id = ?1");
  std::lock_guard lock(mutex_);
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
