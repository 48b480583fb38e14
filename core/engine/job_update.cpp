// The versioned change of a job's row and the small writers built on it.
#include "core/engine/engine.hpp"

#include "core/engine/job_state.hpp"
#include "core/store/store.hpp"

#include <fmt/format.h>

namespace zav {

namespace {

constexpr int kWriteBudget = 3;

bool lost_race(const CoreError& e) {
  return e.is(CoreError::Kind::Database) && e.detail.find("modified concurrently") != std::string::npos;
}

}  // namespace

Result<TransferJob> Engine::update_job_with(std::string_view id, const Change& change) {
  for (int writes = 0; writes < kWriteBudget; ++writes) {
    ZAV_TRY(TransferJob job, store_->get_job(id));
    const JobState before = job.state;
    change(job);
    if (!can_transition(before, job.state)) return fail(transition_error(before, job.state));
    auto written = store_->update_job(job);
    if (!written) {
      if (lost_race(written.error())) continue;
      return fail(std::move(written.error()));
    }
    if (on_job_written_) on_job_written_(*this, job);
    emit(JobUpdated{job});
    return job;
  }
  return fail(CoreError::database(fmt::format("job {}: too many concurrent updates", id)));
}

Result<TransferJob> Engine::set_destination(std::string_view id, std::string path, bool local) {
  return update_job_with(id, [&](TransferJob& j) { (local ? j.local_path : j.remote_path) = path; });
}

Result<TransferJob> Engine::mark_verifying(std::string_view id) {
  // The rule allows "verifying" only from "active" (and itself); any other state is refused by name.
  return update_job_with(id, [](TransferJob& j) { j.state = JobState::Verifying; });
}

Result<TransferJob> Engine::set_digest(std::string_view id, std::optional<std::string> digest) {
  return update_job_with(id, [&](TransferJob& j) { j.digest = digest; });
}

}  // namespace zav
