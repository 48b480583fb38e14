/*
 * Builds a job's history row in two stages. history_for takes the site names, end time and elapsed
 * seconds at once and returns a closure holding them by value; the closure fills in the rest from
 * the job it is later given, without calling the store or the clock.
 */
#include "core/engine/job_history.hpp"

#include "core/engine/job_state.hpp"
#include "core/store/store.hpp"

#include <algorithm>
#include <cstdint>

namespace zav {

namespace {

std::string site_name(Store& store, const std::string& id) {
  auto site = store.seen_profile(id);
  return site ? (*site)->name : std::string("deleted site");
}

std::string_view result_text(const TransferJob& j) {
  if (j.state == JobState::Completed) return j.error_code == "SKIPPED" ? "skipped" : "completed";
  return to_text(j.state);
}

}  // namespace

JobWriter::HistoryFn history_for(Store& store, const EngineClock& clock, const TransferJob& job,
                                 EngineClock::Instant started) {
  // Looked up before the write: the writer's thread must not call the store.
  std::string site = site_name(store, job.profile_id);
  std::optional<std::string> dest_site;
  if (job.dest_profile_id) dest_site = site_name(store, *job.dest_profile_id);
  const auto elapsed = clock.steady_now() - started;
  const double seconds = elapsed.count() < 0 ? 0.0 : std::chrono::duration<double>(elapsed).count();
  // The parameter hides the outer job: state, bytes and error come from the row as changed, not
  // from the copy used for the lookups.
  return [finished_at = clock.unix_now(), site = std::move(site), dest_site = std::move(dest_site),
          seconds](const TransferJob& job) -> std::optional<HistoryEntry> {
    // record_failure passes the same closure whether its change ends in RetryWait or Failed, so
    // whether a row is due is decided here; a folder job gets none either.
    if (!is_finished(job.state) || job.is_dir) return std::nullopt;
    HistoryEntry row;
    row.finished_at = finished_at;
    row.direction = job.direction;
    row.site = site;
    row.dest_site = dest_site;
    const bool up = job.direction == Direction::Upload;
    row.source = up ? job.local_path : job.remote_path;
    row.destination = up ? job.remote_path : job.local_path;
    // A cancel at 30 of 80 bytes records 30, a completion 80.
    const std::uint64_t bytes =
        job.state == JobState::Completed && job.bytes_total ? *job.bytes_total : job.bytes_done;
    row.bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX));
    row.seconds = seconds;
    row.result = std::string(result_text(job));
    if (job.state != JobState::Completed || row.result == "skipped") row.error = job.error;
    row.digest = job.digest;
    return row;
  };
}

}  // namespace zav
