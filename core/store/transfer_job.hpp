// The transfer job record: one queued, running or finished transfer, and the text forms of its
// enumerations. A job's row in `transfer_jobs` is its single source of truth; the engine drives
// its state, the queue commands show and change it. Plain values: no locking, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/enum_text.hpp"
#include "core/error.hpp"

namespace zav {

enum class JobState : std::uint8_t {
  Queued,
  Preparing,
  Active,
  Paused,
  RetryWait,
  Verifying,
  Completed,
  Failed,
  Cancelled,
  Conflict,
};

// The texts are what the table stores and the page sends and receives.
template <>
struct EnumTexts<JobState> {
  using S = JobState;
  static constexpr std::string_view name = "JobState";
  static constexpr EnumText<S> values[] = {{S::Queued, "queued"},        {S::Preparing, "preparing"},
                                           {S::Active, "active"},        {S::Paused, "paused"},
                                           {S::RetryWait, "retry_wait"}, {S::Verifying, "verifying"},
                                           {S::Completed, "completed"},  {S::Failed, "failed"},
                                           {S::Cancelled, "cancelled"},  {S::Conflict, "conflict"}};
};
static_assert(enum_texts_complete(JobState::Conflict));

enum class Direction : std::uint8_t { Upload, Download, Copy };
template <>
struct EnumTexts<Direction> {
  static constexpr std::string_view name = "Direction";
  static constexpr EnumText<Direction> values[] = {
      {Direction::Upload, "upload"}, {Direction::Download, "download"}, {Direction::Copy, "copy"}};
};
static_assert(enum_texts_complete(Direction::Copy));

enum class ConflictPolicy : std::uint8_t { Ask, Overwrite, Skip, Rename, OverwriteIfNewer };
template <>
struct EnumTexts<ConflictPolicy> {
  using P = ConflictPolicy;
  static constexpr std::string_view name = "ConflictPolicy";
  static constexpr EnumText<P> values[] = {{P::Ask, "ask"},
                                           {P::Overwrite, "overwrite"},
                                           {P::Skip, "skip"},
                                           {P::Rename, "rename"},
                                           {P::OverwriteIfNewer, "overwrite_if_newer"}};
};
static_assert(enum_texts_complete(ConflictPolicy::OverwriteIfNewer));

// Sizes and times of the source and of the existing destination of a job held in conflict.
struct ConflictInfo {
  std::uint64_t source_size = 0;
  std::optional<std::int64_t> source_modified;
  std::uint64_t dest_size = 0;
  std::optional<std::int64_t> dest_modified;
  bool operator==(const ConflictInfo&) const = default;
};

// {"source_size":…,"source_modified":…|null,"dest_size":…,"dest_modified":…|null}, compact.
std::string conflict_to_json(const ConflictInfo& c);
// From that object (keys in any order, unknown keys skipped, the sizes required) or from the array
// of the four values. Invalid with the reader's message and position when the text does not read.
Result<ConflictInfo> deserialize_conflict_info(std::string_view text);

struct TransferJob {
  std::string id;
  std::optional<std::string> parent_id;
  std::string profile_id;
  std::optional<std::string> dest_profile_id;  // destination site of a copy
  Direction direction = Direction::Download;
  std::string local_path;
  std::string remote_path;
  bool is_dir = false;
  JobState state = JobState::Queued;
  std::optional<std::uint64_t> bytes_total;
  // The source's modification time when its bytes started going into the staged file (with
  // `bytes_total`, what a later run checks before it continues that file); absent when unknown.
  // Kept on the row only: the page's JSON form of a job has no key for it.
  std::optional<std::int64_t> source_modified;
  std::uint64_t bytes_done = 0;
  std::int64_t priority = 0;
  ConflictPolicy conflict_policy = ConflictPolicy::Ask;
  bool verify = false;
  std::uint32_t attempts = 0;
  std::uint32_t max_attempts = 0;
  std::optional<std::int64_t> next_attempt_at;
  std::optional<std::string> error;       // masked message of the last failure
  std::optional<std::string> error_code;  // its code
  std::optional<ConflictInfo> conflict;
  std::optional<std::string> digest;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> finished_at;
  std::int64_t version = 0;  // compare-and-set counter of the versioned update
  bool operator==(const TransferJob&) const = default;
};

}  // namespace zav
