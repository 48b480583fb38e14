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
  // A running job's last written row stands in for the first read; a stale one costs a lost race.
  std::optional<TransferJob> known = known_row(id);
  for (int writes = 0; writes < kWriteBudget; ++writes) {
    TransferJob job;
    if (known) {
      job = std::move(*known);
      known.reset();
    } else {
      ZAV_TRY(job, store_->get_job(id));
    }
    const TransferJob stored = job;
    change(job);
    if (!can_transition(stored.state, job.state)) return fail(transition_error(stored.state, job.state));
    auto written = store_->update_job(job, &stored);
    if (!written) {
      if (lost_race(written.error())) continue;
      return fail(std::move(written.error()));
    }
    after_write(job);
    return job;
  }
  return fail(CoreError::database(fmt::format("job {}: too many concurrent updates", id)));
}

Task<Result<TransferJob>> Engine::write_job(std::string id, Change change, JobWriter::HistoryFn history) {
  JobWriter::Request request{id, known_row(id), std::move(change), std::move(history)};
  auto written = co_await writer_->write(std::move(request));
  if (written) after_write(*written);
  co_return written;
}

Status Engine::save_progress(const std::string& id, std::uint64_t bytes_done,
                             std::optional<std::uint64_t> bytes_total) {
  {
    // The copy first: a versioned change whose row is taken after this holds the progress, and the
    // writer may then leave the save out.
    std::lock_guard lock(rows_mutex_);
    if (auto it = rows_.find(id); it != rows_.end() && it->second) {
      it->second->bytes_done = bytes_done;
      if (bytes_total) it->second->bytes_total = bytes_total;
    }
  }
  writer_->save_progress(id, bytes_done, bytes_total);
  return {};
}

void Engine::after_write(const TransferJob& job) {
  {
    std::lock_guard lock(rows_mutex_);
    // Two writers may report out of order: the copy keeps the newer version.
    if (auto it = rows_.find(job.id); it != rows_.end() && (!it->second || it->second->version < job.version))
      it->second = job;
  }
  scheduler_.note(job);
  if (on_job_written_) on_job_written_(*this, job);
  emit(JobUpdated{job});
}

void Engine::track_row(const std::string& id) {
  std::lock_guard lock(rows_mutex_);
  rows_.try_emplace(id);
}

void Engine::untrack_row(const std::string& id) {
  std::lock_guard lock(rows_mutex_);
  rows_.erase(id);
}

std::optional<TransferJob> Engine::known_row(std::string_view id) const {
  std::lock_guard lock(rows_mutex_);
  auto it = rows_.find(std::string(id));
  return it == rows_.end() ? std::nullopt : it->second;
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
