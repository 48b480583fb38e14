// The history row of a file job that ended for good.
#include "core/engine/engine.hpp"

#include "core/engine/job_keys.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

namespace zav {

namespace {

constexpr std::string_view kTarget = "zav_core::engine";

// Any failed lookup gives the placeholder, so the row is written even when the profile is gone.
std::string site_name(Store& store, const std::string& id) {
  auto site = store.get_profile(id);
  return site ? site->name : std::string("deleted site");
}

std::string_view result_text(const TransferJob& j) {
  if (j.state == JobState::Completed) return j.error_code == "SKIPPED" ? "skipped" : "completed";
  return to_text(j.state);
}

}  // namespace

void Engine::record_history(const TransferJob& job, EngineClock::Instant started) {
  HistoryEntry row;
  row.finished_at = clock_->unix_now();
  row.direction = job.direction;
  row.site = site_name(*store_, job.profile_id);
  if (job.dest_profile_id) row.dest_site = site_name(*store_, *job.dest_profile_id);
  const bool up = job.direction == Direction::Upload;
  row.source = up ? job.local_path : job.remote_path;
  row.destination = up ? job.remote_path : job.local_path;
  // A completed job with a known total records that total; any other records what was moved: a
  // failed job at 40 of 100 bytes gets 40.
  const std::uint64_t bytes =
      job.state == JobState::Completed && job.bytes_total ? *job.bytes_total : job.bytes_done;
  // Clamped before the cast, since the row's count is signed and a larger value would turn
  // negative.
  row.bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX));
  const auto elapsed = clock_->steady_now() - started;
  row.seconds = elapsed.count() < 0 ? 0.0 : std::chrono::duration<double>(elapsed).count();
  row.result = std::string(result_text(job));
  // A plain completion leaves the error empty; a skip is also Completed but keeps its reason.
  if (job.state != JobState::Completed || row.result == "skipped") row.error = job.error;
  row.digest = job.digest;
  // A failed insert is only logged and does not reach the caller.
  if (auto r = store_->insert_history(row); !r)
    ZAV_LOG_WARN(kTarget, "history: could not record {}: {}", job_display_name(job), r.error().message());
}

}  // namespace zav
