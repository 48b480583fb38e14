// Queue control: enqueue, resume, pause, cancel, stop a running job, a folder job's descendants.
#include "core/engine/engine.hpp"
#include "core/engine/queue_reads.hpp"

#include "core/engine/job_state.hpp"
#include "core/store/store.hpp"

namespace zav {

namespace {

bool request_is_consistent(const NewTransfer& r) {
  return (r.direction == Direction::Copy) == r.dest_profile_id.has_value();
}

// A job that may have left a partial file behind: a file job that has started at least once.
bool may_have_partial(const TransferJob& j) {
  return !j.is_dir && (j.started_at || j.bytes_done > 0);
}

}  // namespace

Result<std::vector<TransferJob>> Engine::enqueue(const std::vector<NewTransfer>& requests) {
  ZAV_TRY(const Settings settings, store_->load_settings());
  for (const auto& r : requests)
    if (!request_is_consistent(r))
      return fail(
          CoreError::invalid("a site-to-site copy needs a destination site, and only a copy has one"));
  const std::int64_t now = clock_->unix_now();
  std::vector<TransferJob> jobs;
  jobs.reserve(requests.size());
  for (const auto& r : requests)
    jobs.push_back(new_job(settings, r, nullptr, now));
  // One transaction for the whole list: a large enqueue costs one commit, not one per job.
  ZAV_TRY(const auto rowids, insert_jobs(*store_, jobs));
  note_new_jobs(jobs, rowids);
  if (jobs.empty()) return jobs;
  announce_added(jobs);
  wake();
  return jobs;
}

Status Engine::resume(std::string_view id) {
  ZAV_TRY(const auto ids, job_with_descendants(id));
  for (const auto& one : ids) {
    // Paused or cancelled but still ending: its runner resumes it once its final row is written.
    if (scheduler_.ask_resume(one)) continue;
    ZAV_TRY_VOID(resume_one(one));
  }
  wake();
  return {};
}

Status Engine::resume_one(const std::string& id) {
  ZAV_TRY(const TransferJob job, store_->get_job(id));
  const JobState s = job.state;
  if (s != JobState::Paused && s != JobState::RetryWait && s != JobState::Failed && s != JobState::Cancelled)
    return {};
  ZAV_TRY_VOID(update_job_with(id, [](TransferJob& j) {
    if (j.state != JobState::Paused) j.attempts = 0;
    j.state = JobState::Queued;
    j.error.reset();
    j.error_code.reset();
    j.next_attempt_at.reset();
  }));
  return {};
}

// Pause and cancel mark every waiting job before they stop a running one: a stopped runner gives
// back its slot, and the scheduler would start the next waiting child before the loop reached it.
// A runner that ended between the two passes leaves its job waiting, marked in the second.
Status Engine::pause(std::string_view id) {
  ZAV_TRY(const auto ids, job_with_descendants(id));
  auto pause_waiting = [this](const std::string& one) -> Status {
    ZAV_TRY(const TransferJob job, store_->get_job(one));
    if (job.state != JobState::Queued && job.state != JobState::RetryWait) return {};
    ZAV_TRY_VOID(update_job_with(one, [](TransferJob& j) { j.state = JobState::Paused; }));
    // Started by the scheduler between the check and the write: its runner now sees the pause.
    stop_running(one, StopReason::Pause);
    return {};
  };
  std::vector<std::string> running;
  for (const auto& one : ids) {
    if (is_running(one))
      running.push_back(one);
    else
      ZAV_TRY_VOID(pause_waiting(one));
  }
  for (const auto& one : running)
    if (!stop_running(one, StopReason::Pause)) ZAV_TRY_VOID(pause_waiting(one));
  return {};
}

Status Engine::cancel(std::string_view id) {
  ZAV_TRY(const auto ids, job_with_descendants(id));
  std::vector<TransferJob> partials;
  auto cancel_waiting = [&](const std::string& one) -> Status {
    ZAV_TRY(const TransferJob job, store_->get_job(one));
    if (is_finished(job.state)) return {};
    ZAV_TRY(TransferJob written, update_job_with(one, [this](TransferJob& j) {
              j.state = JobState::Cancelled;
              j.finished_at = clock_->unix_now();
            }));
    // Started just now by the scheduler: its runner finds the row cancelled and leaves it as it is,
    // so the partial file is removed here all the same.
    stop_running(one, StopReason::Cancel);
    if (may_have_partial(written)) partials.push_back(std::move(written));
    return {};
  };
  std::vector<std::string> running;
  Status result;
  for (const auto& one : ids) {
    if (is_running(one)) {
      running.push_back(one);
    } else if (result = cancel_waiting(one); !result) {
      break;
    }
  }
  for (const auto& one : running)
    if (!stop_running(one, StopReason::Cancel) && result) result = cancel_waiting(one);
  // Files of jobs cancelled before the failure are cleaned up all the same.
  spawn_partial_removal(std::move(partials));
  return result;
}

void Engine::announce_added(const std::vector<TransferJob>& jobs) {
  for (std::size_t at = 0; at < jobs.size(); at += kJobsPerEvent) {
    const std::size_t end = std::min(jobs.size(), at + kJobsPerEvent);
    emit(JobsAdded{std::vector<TransferJob>(jobs.begin() + at, jobs.begin() + end)});
  }
}

void Engine::note_new_jobs(const std::vector<TransferJob>& jobs, const std::vector<std::int64_t>& rowids) {
  for (std::size_t i = 0; i < jobs.size() && i < rowids.size(); ++i)
    scheduler_.note(jobs[i], rowids[i]);
}

Result<std::vector<std::string>> Engine::job_with_descendants(std::string_view id) {
  std::vector<std::string> ids{std::string(id)};
  ZAV_TRY(const auto children, store_->child_jobs(id));
  ids.reserve(children.size() + 1);
  for (const auto& c : children)
    ids.push_back(c.id);
  return ids;
}

}  // namespace zav
