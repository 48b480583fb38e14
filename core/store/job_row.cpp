#include "core/store/job_row.hpp"

#include <fmt/format.h>

#include <limits>

namespace zav {

std::int64_t size_column(std::uint64_t size) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(size > max ? max : size);
}

const std::string& job_placeholders() {
  static const std::string text = [] {
    std::string out;
    for (int i = 1; i <= kJobColumnCount; ++i)
      out += fmt::format("{}?{}", i == 1 ? "" : ", ", i);
    return out;
  }();
  return text;
}

std::optional<std::string> conflict_column(const std::optional<ConflictInfo>& c) {
  if (!c) return std::nullopt;
  return conflict_to_json(*c);
}

Status bind_job_columns(db::Statement& s, const TransferJob& j) {
  std::optional<std::int64_t> total;
  if (j.bytes_total) total = size_column(*j.bytes_total);
  return s.bind_all(j.id, j.parent_id, j.profile_id, to_text(j.direction), j.local_path, j.remote_path,
                    j.is_dir, to_text(j.state), total, size_column(j.bytes_done), j.priority,
                    to_text(j.conflict_policy), j.verify, j.attempts, j.max_attempts, j.next_attempt_at,
                    j.error, j.error_code, conflict_column(j.conflict), j.digest, j.created_at, j.updated_at,
                    j.started_at, j.finished_at, j.version, j.dest_profile_id, j.source_modified);
}

namespace {

// A non-negative INTEGER (or NULL for the optional form) as an unsigned size.
Result<std::uint64_t> size_from(const db::Statement& s, int column) {
  return s.integer<std::uint64_t>(column);
}

Result<std::optional<std::uint64_t>> opt_size_from(const db::Statement& s, int column) {
  if (s.is_null(column)) return std::optional<std::uint64_t>();
  ZAV_TRY(std::uint64_t v, size_from(s, column));
  return std::optional<std::uint64_t>(v);
}

}  // namespace

Status job_head_from_row(const db::Statement& s, TransferJob& j) {
  ZAV_TRY(j.id, s.text(0));
  ZAV_TRY(j.parent_id, s.opt_text(1));
  ZAV_TRY(j.profile_id, s.text(2));
  ZAV_TRY(std::string direction, s.text(3));
  j.direction = direction_from_text(direction);
  ZAV_TRY(j.local_path, s.text(4));
  ZAV_TRY(j.remote_path, s.text(5));
  ZAV_TRY(j.is_dir, s.flag(6));
  return {};
}

Result<TransferJob> job_from_row(const db::Statement& s) {
  TransferJob j;
  ZAV_TRY_VOID(job_head_from_row(s, j));
  ZAV_TRY(std::string state, s.text(7));
  j.state = job_state_from_text(state).value_or(JobState::Failed);
  ZAV_TRY(j.bytes_total, opt_size_from(s, 8));
  ZAV_TRY(j.bytes_done, size_from(s, 9));
  ZAV_TRY(j.priority, s.int64(10));
  ZAV_TRY(std::string policy, s.text(11));
  j.conflict_policy = conflict_policy_from_text(policy).value_or(ConflictPolicy::Ask);
  ZAV_TRY(j.verify, s.flag(12));
  ZAV_TRY(j.attempts, s.integer<std::uint32_t>(13));
  ZAV_TRY(j.max_attempts, s.integer<std::uint32_t>(14));
  ZAV_TRY(j.next_attempt_at, s.opt_int64(15));
  ZAV_TRY(j.error, s.opt_text(16));
  ZAV_TRY(j.error_code, s.opt_text(17));
  ZAV_TRY(std::optional<std::string> conflict, s.opt_text(18));
  if (conflict) {
    auto c = deserialize_conflict_info(*conflict);
    if (c) j.conflict = std::move(*c);
  }
  ZAV_TRY(j.digest, s.opt_text(19));
  ZAV_TRY(j.created_at, s.int64(20));
  ZAV_TRY(j.updated_at, s.int64(21));
  ZAV_TRY(j.started_at, s.opt_int64(22));
  ZAV_TRY(j.finished_at, s.opt_int64(23));
  ZAV_TRY(j.version, s.int64(24));
  ZAV_TRY(j.dest_profile_id, s.opt_text(25));
  ZAV_TRY(j.source_modified, s.opt_int64(26));
  return j;
}

}  // namespace zav
