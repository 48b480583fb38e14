/*
 * Stores new jobs while collecting the rowids the database gives them, and loads the rows that may
 * still run. insert_jobs opens a transaction of its own, whereas insert_children begins none and
 * works within the batch it is handed. Both fill their list through insert_rows; on failure the
 * caller gets the error and no partial list.
 */
#include "core/engine/queue_statements.hpp"

#include "core/db/transaction.hpp"
#include "core/log/logger.hpp"
#include "core/store/job_row.hpp"
#include "core/store/store.hpp"

#include <fmt/format.h>

namespace zav {

namespace {

const std::string& runnable_sql() {
  static const std::string sql = fmt::format(
      "SELECT {}, rowid FROM transfer_jobs WHERE state IN ('queued', 'retry_wait') ORDER BY rowid",
      job_column_list());
  return sql;
}

Status insert_rows(db::Connection& db, std::span<const TransferJob> jobs, std::vector<std::int64_t>& rowids) {
  ZAV_TRY(db::Statement s, db.cached(job_insert_sql()));
  rowids.reserve(jobs.size());
  for (const auto& job : jobs) {
    ZAV_TRY_VOID(bind_job_columns(s, job));
    ZAV_TRY_VOID(s.run());
    // Read before the next insert, which would replace the value; this keeps rowids[i] paired with
    // jobs[i].
    rowids.push_back(db.last_insert_rowid());
    ZAV_TRY_VOID(s.reset());
  }
  return {};
}

}  // namespace

Result<std::vector<std::int64_t>> insert_jobs(Store& store, std::span<const TransferJob> jobs) {
  std::vector<std::int64_t> rowids;
  if (jobs.empty()) return rowids;
  ZAV_TRY_VOID(store.with_job_tables([&](db::Connection& db) -> Status {
    ZAV_TRY(db::Transaction tx, db::Transaction::begin(db));
    ZAV_TRY_VOID(insert_rows(db, jobs, rowids));
    return tx.commit();
  }));
  return rowids;
}

Result<std::vector<std::int64_t>> insert_children(StoreBatch& batch, std::string_view parent_id,
                                                  std::span<const TransferJob> children,
                                                  const CancellationToken& stopped) {
  std::vector<std::int64_t> rowids;
  // With no children there is nothing to guard, so a missing parent or a stopped run is not
  // reported.
  if (children.empty()) return rowids;
  ZAV_TRY_VOID(batch.with_job_tables([&](db::Connection& db) -> Status {
    ZAV_TRY(db::Statement parent, db.cached("SELECT 1 FROM transfer_jobs WHERE id = ?1"));
    ZAV_TRY_VOID(parent.bind(1, parent_id));
    ZAV_TRY(const bool present, parent.step());
    ZAV_TRY_VOID(parent.reset());
    // Checked before the first insert, so a refused list has written no child row.
    if (!present || stopped.is_cancelled()) return fail(CoreError::cancelled());
    return insert_rows(db, children, rowids);
  }));
  return rowids;
}

Result<std::vector<StoredRunnable>> runnable_rows(Store& store) {
  return store.with_job_tables([&](db::Connection& db) -> Result<std::vector<StoredRunnable>> {
    ZAV_TRY(db::Statement s, db.cached(runnable_sql()));
    std::vector<StoredRunnable> rows;
    while (true) {
      ZAV_TRY(const bool row, s.step());
      if (!row) break;
      auto job = job_from_row(s);
      // The SELECT puts rowid after the job's own columns; counting from zero, its index equals
      // their number.
      auto order = s.int64(kJobColumnCount);
      if (!job || !order) {
        // The job's error is logged first; order's is asked for only when the job itself was
        // readable.
        ZAV_LOG_WARN("zav_core::engine", "queue: skipping unreadable job: {}",
                     (!job ? job.error() : order.error()).message());
        continue;
      }
      rows.push_back({std::move(*job), *order});
    }
    return rows;
  });
}

}  // namespace zav
