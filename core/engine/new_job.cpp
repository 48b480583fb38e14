/*
 * Builds a queued job record from a request; an optional choice comes from the request first, then
 * from the parent job if there is one, otherwise from a default.
 */
#include "core/engine/new_job.hpp"

#include "core/text/uuid.hpp"

namespace zav {

std::string new_job_id() {
  return new_uuid();
}

TransferJob new_job(const Settings& settings, const NewTransfer& request, const TransferJob* parent,
                    std::int64_t now) {
  TransferJob job;
  job.id = new_job_id();
  job.created_at = now;
  job.updated_at = now;
  job.profile_id = request.profile_id;
  job.dest_profile_id = request.dest_profile_id;
  job.direction = request.direction;
  job.local_path = request.local_path;
  job.remote_path = request.remote_path;
  job.is_dir = request.is_dir;
  job.bytes_total = request.size;
  if (parent != nullptr) {
    job.parent_id = parent->id;
    // value_or replaces only an absent value, so an explicit 0 or false in the request still wins:
    // a parent priority of 5 and a requested 0 give 0.
    job.priority = request.priority.value_or(parent->priority);
    job.verify = request.verify.value_or(parent->verify);
    job.conflict_policy = request.conflict_policy.value_or(parent->conflict_policy);
  } else {
    job.priority = request.priority.value_or(0);
    job.verify = request.verify.value_or(settings.verifyByDefault);
    job.conflict_policy = request.conflict_policy.value_or(settings.defaultConflictPolicy);
  }
  job.max_attempts = settings.maxAttempts;
  job.state = JobState::Queued;
  return job;
}

}  // namespace zav
