/*
 * Writes job rows in one transaction and reads pages of jobs in a given state, on the connection
 * the store lends. Both inserting functions open the transaction themselves and share insert_rows,
 * so a failing row returns before the commit. Reading decodes a narrow column list instead of the
 * full row.
 */
#include "core/engine/queue_reads.hpp"

#include "core/db/transaction.hpp"
#include "core/log/logger.hpp"
#include "core/store/job_row.hpp"
#include "core/store/store.hpp"

#include <fmt/format.h>

namespace zav {

namespace {

// The job's head columns, then the copy's destination site.
constexpr auto schedulable_columns() {
  // The SELECT and the row reader both use this tuple, which keeps column order and decoding in
  // step.
  return std::tuple_cat(job_head_columns(), std::tuple{kJobDestProfileColumn});
}

const std::string& page_sql() {
  // The rowid settles ties of priority and creation time; without it, OFFSET could repeat or miss
  // a job between pages.
  static const std::string sql = fmt::format(
      "SELECT {} FROM transfer_jobs WHERE state = ?1 ORDER BY priority DESC, created_at, rowid LIMIT ?2 "
      "OFFSET ?3",
      db::column_list(schedulable_columns()));
  return sql;
}

Result<TransferJob> schedulable_from_row(const db::Statement& s, JobState state) {
  TransferJob j;
  // The WHERE clause admits only this state, so it is taken from the argument.
  j.state = state;
  ZAV_TRY_VOID(db::read_row(s, schedulable_columns(), j));
  return j;
}

Status insert_rows(db::Connection& db, std::span<const TransferJob> jobs) {
  ZAV_TRY(db::Statement s, db.cached(job_insert_sql()));
  for (const auto& job : jobs) {
    ZAV_TRY_VOID(bind_job_columns(s, job));
    ZAV_TRY_VOID(s.run());
    // SQLite refuses new bindings on a statement that has run and was not reset.
    ZAV_TRY_VOID(s.reset());
  }
  return {};
}

}  // namespace

Status insert_jobs(Store& store, std::span<const TransferJob> jobs) {
  if (jobs.empty()) return {};
  return store.with_connection([&](db::Connection& db) -> Status {
    ZAV_TRY(db::Transaction tx, db::Transaction::begin(db));
    ZAV_TRY_VOID(insert_rows(db, jobs));
    return tx.commit();
  });
}

Status insert_children(Store& store, std::string_view parent_id, std::span<const TransferJob> children,
                       const CancellationToken& stopped) {
  // An empty list succeeds without a look at the parent or the token.
  if (children.empty()) return {};
  return store.with_connection([&](db::Connection& db) -> Status {
    ZAV_TRY(db::Transaction tx, db::Transaction::begin(db));
    ZAV_TRY(db::Statement parent, db.cached("SELECT 1 FROM transfer_jobs WHERE id = ?1"));
    ZAV_TRY_VOID(parent.bind(1, parent_id));
    ZAV_TRY(const bool present, parent.step());
    ZAV_TRY_VOID(parent.reset());
    if (!present || stopped.is_cancelled()) return fail(CoreError::cancelled());
    ZAV_TRY_VOID(insert_rows(db, children));
    return tx.commit();
  });
}

Result<std::vector<TransferJob>> schedulable_page(Store& store, JobState state, std::size_t limit,
                                                  std::size_t offset) {
  return store.with_connection([&](db::Connection& db) -> Result<std::vector<TransferJob>> {
    ZAV_TRY(db::Statement s, db.cached(page_sql()));
    ZAV_TRY_VOID(
        s.bind_all(to_text(state), static_cast<std::int64_t>(limit), static_cast<std::int64_t>(offset)));
    std::vector<TransferJob> jobs;
    while (true) {
      ZAV_TRY(const bool row, s.step());
      if (!row) break;
      auto job = schedulable_from_row(s, state);
      // A skipped row still uses up a place in LIMIT: with a limit of 100 and two unreadable rows
      // the page holds 98 jobs, so a short page does not prove the end.
      if (!job) {
        ZAV_LOG_WARN("zav_core::engine", "queue: skipping unreadable job: {}", job.error().message());
        continue;
      }
      jobs.push_back(std::move(*job));
    }
    return jobs;
  });
}

}  // namespace zav
