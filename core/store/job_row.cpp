/*
 * Each text is built on its first call and kept until the program ends, so the returned references
 * stay valid; the insert is put together from the other two, and a row read back is returned only
 * if all its columns read.
 */
#include "core/store/job_row.hpp"

#include <fmt/format.h>

namespace zav {

const std::string& job_column_list() {
  static const std::string text = db::column_list(job_columns());
  return text;
}

const std::string& job_placeholders() {
  static const std::string text = db::placeholders(job_columns());
  return text;
}

const std::string& job_insert_sql() {
  static const std::string sql =
      fmt::format("INSERT INTO transfer_jobs({}) VALUES ({})", job_column_list(), job_placeholders());
  return sql;
}

Status bind_job_columns(db::Statement& s, const TransferJob& j, std::uint64_t which) {
  return db::bind_row(s, job_columns(), j, which);
}

Result<TransferJob> job_from_row(const db::Statement& s) {
  TransferJob j;
  ZAV_TRY_VOID(db::read_row(s, job_columns(), j));
  return j;
}

}  // namespace zav
