// The mapping between a TransferJob and its 27 columns of `transfer_jobs`, in the fixed order that
// every job query selects and the insert writes (dest_profile_id and source_modified, added by the
// migrations, last).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/db/statement.hpp"
#include "core/store/transfer_job.hpp"

namespace zav {

inline constexpr std::string_view kJobColumns =
    "id, parent_id, profile_id, direction, local_path, remote_path, is_dir, state, bytes_total, bytes_done, "
    "priority, conflict_policy, verify, attempts, max_attempts, next_attempt_at, error, error_code, "
    "conflict, "
    "digest, created_at, updated_at, started_at, finished_at, version, dest_profile_id, source_modified";
inline constexpr int kJobColumnCount = 27;

// "?1, ?2, …, ?27": the placeholders of an insert of kJobColumns.
const std::string& job_placeholders();

// A size for a signed 64-bit column: a server may report one beyond that range, which is stored as
// the range's maximum instead of failing the write (or, wrapped, reading back negative).
std::int64_t size_column(std::uint64_t size);

// The conflict details as the `conflict` column holds them: their JSON text, or null.
std::optional<std::string> conflict_column(const std::optional<ConflictInfo>& c);

// Binds the 27 columns to ?1..?27 in the order of kJobColumns.
Status bind_job_columns(db::Statement& s, const TransferJob& job);

// Reads the current row of a query that selected kJobColumns. Unknown state, direction or policy
// texts read as "failed", download and "ask"; unreadable conflict details read as none. A column of
// the wrong storage type, or an integer out of its field's range, fails the row.
Result<TransferJob> job_from_row(const db::Statement& s);

// Reads the first seven columns of kJobColumns (id to is_dir) into `j`, for a query that selects
// only those, as the engine's scheduler does when it reads a page of the queue.
Status job_head_from_row(const db::Statement& s, TransferJob& j);

}  // namespace zav
