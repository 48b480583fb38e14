// The retry-or-fail decision for a job whose body ended with an error.
#include "core/engine/engine.hpp"

#include "core/engine/job_keys.hpp"
#include "core/log/logger.hpp"

#include <algorithm>
#include <limits>

namespace zav {

namespace {
constexpr std::string_view kTarget = "zav_core::engine";
}  // namespace

// Stores the outcome through write_job and hands back the row as written, or the write's error, in
// which case nothing is logged here.
Task<Result<TransferJob>> Engine::record_failure(std::string id, const CoreError& error,
                                                 JobWriter::HistoryFn history, bool spends_attempt) {
  // Masked once, before anything is stored or logged.
  const CommandError shown = command_error_from(error);
  const bool retryable = error.retryable();
  // The references it captures are to values in this coroutine's frame, which outlives the awaited
  // write.
  Change change = [&](TransferJob& j) {
    const std::int64_t now = clock_->unix_now();
    if (spends_attempt && j.attempts < std::numeric_limits<std::uint32_t>::max()) ++j.attempts;
    j.error = shown.message;
    j.error_code = shown.code;
    // attempts already counts this failure: with max_attempts 3, the third one tests 3 < 3 and the
    // job fails. A failure that spends no attempt is not bound by that limit.
    if (retryable && (!spends_attempt || j.attempts < j.max_attempts)) {
      j.state = JobState::RetryWait;
      // A job that has spent no attempt yet waits as it would after its first.
      j.next_attempt_at =
          now + retry_wait_seconds(std::max<std::uint32_t>(j.attempts, 1), retry_base_, pick_);
    } else {
      j.state = JobState::Failed;
      j.finished_at = now;
    }
  };
  auto written = co_await write_job(id, std::move(change), std::move(history));
  if (!written) co_return written;
  // The written row picks the message, because the attempt limit was tested on the job inside the
  // change.
  if (written->state == JobState::RetryWait && !spends_attempt) {
    ZAV_LOG_WARN(kTarget, "transfer: {} waits for its site to come back: {}", job_display_name(*written),
                 shown.message);
  } else if (written->state == JobState::RetryWait) {
    ZAV_LOG_WARN(kTarget, "transfer: {} failed (attempt {}/{}), retrying: {}", job_display_name(*written),
                 written->attempts, written->max_attempts, shown.message);
  } else {
    ZAV_LOG_ERROR(kTarget, "transfer: {} failed: {}", job_display_name(*written), shown.message);
  }
  co_return written;
}

}  // namespace zav
