// A TransferJob's row in `transfer_jobs`, declared once: each column's name, member and converter
// (core/db/row.hpp), in the order every job query selects and the insert writes (dest_profile_id
// and source_modified, added by the migrations, last). The column list, placeholders, binding and
// reading below all follow `job_columns()`.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "core/db/row.hpp"
#include "core/store/detail/columns.hpp"
#include "core/store/transfer_job.hpp"

namespace zav {

// The columns the scheduler reads of a queued job, then the rest. Unknown direction, state or
// policy texts read as download, "failed" and "ask"; unreadable conflict details read as none.
constexpr auto job_head_columns() {
  using J = TransferJob;
  return std::tuple{db::column("id", &J::id),
                    db::column("parent_id", &J::parent_id),
                    db::column("profile_id", &J::profile_id),
                    db::column("direction", &J::direction, detail::text_or(Direction::Download)),
                    db::column("local_path", &J::local_path),
                    db::column("remote_path", &J::remote_path),
                    db::column("is_dir", &J::is_dir)};
}
inline constexpr auto kJobDestProfileColumn = db::column("dest_profile_id", &TransferJob::dest_profile_id);
constexpr auto job_columns() {
  using J = TransferJob;
  return std::tuple_cat(
      job_head_columns(),
      std::tuple{db::column("state", &J::state, detail::text_or(JobState::Failed)),
                 db::column("bytes_total", &J::bytes_total, detail::clamped_size),
                 db::column("bytes_done", &J::bytes_done, detail::clamped_size),
                 db::column("priority", &J::priority),
                 db::column("conflict_policy", &J::conflict_policy, detail::text_or(ConflictPolicy::Ask)),
                 db::column("verify", &J::verify),
                 db::column("attempts", &J::attempts),
                 db::column("max_attempts", &J::max_attempts),
                 db::column("next_attempt_at", &J::next_attempt_at),
                 db::column("error", &J::error),
                 db::column("error_code", &J::error_code),
                 db::column("conflict", &J::conflict, detail::conflict_json),
                 db::column("digest", &J::digest),
                 db::column("created_at", &J::created_at),
                 db::column("updated_at", &J::updated_at),
                 db::column("started_at", &J::started_at),
                 db::column("finished_at", &J::finished_at),
                 db::column("version", &J::version),
                 kJobDestProfileColumn,
                 db::column("source_modified", &J::source_modified)});
}

inline constexpr int kJobColumnCount = static_cast<int>(std::tuple_size_v<decltype(job_columns())>);

// "id, parent_id, …, source_modified", "?1, …, ?27" and the insert of a whole row.
const std::string& job_column_list();
const std::string& job_placeholders();
const std::string& job_insert_sql();

// ?N of the named column in a statement bound by bind_job_columns.
constexpr int job_placeholder(std::string_view column) {
  return db::placeholder_of(job_columns(), column);
}

// Binds the columns to ?1..?27 in declared order; with `which`, only the columns of its bits (bit i:
// column i).
Status bind_job_columns(db::Statement& s, const TransferJob& job, std::uint64_t which = ~std::uint64_t{0});

// Reads the current row of a query that selected job_column_list(). A column of the wrong storage
// type, or an integer out of its member's range, fails the row.
Result<TransferJob> job_from_row(const db::Statement& s);

}  // namespace zav
