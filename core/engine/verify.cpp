/*
 * Runs as one straight sequence: the job's state change, the paired digest reads, then the
 * comparison, and a failure in the first two stages ends it before anything is compared or
 * removed.
 */
#include "core/engine/verify.hpp"

#include "core/async/cancel.hpp"
#include "core/engine/job_keys.hpp"
#include "core/fs/copy.hpp"
#include "core/log/logger.hpp"

#include <fmt/format.h>

namespace zav {

namespace {
constexpr std::string_view kTarget = "zav_core::engine";
}

Task<Result<std::string>> verify_transfer(StepHost& host, const TransferJob& job, VerifyTarget target,
                                          CancellationToken cancel) {
  JobChange verifying = [](TransferJob& j) { j.state = JobState::Verifying; };
  ZAV_CO_TRY_VOID(co_await host.update_job_with(job.id, std::move(verifying)));
  // Both reads at once.
  auto both =
      co_await digest_pair(target.source, target.source_path, target.dest, target.staging_path, cancel);
  auto& source = both.first;
  auto& dest = both.second;
  // The source's error is looked at first, so when both reads fail only that one is reported.
  if (!source) co_return fail(std::move(source.error()));
  if (!dest) co_return fail(std::move(dest.error()));
  const std::string name = job_display_name(job);
  if (*source == *dest) {
    ZAV_LOG_INFO(kTarget, "transfer: verified {} sha256={}", name, *source);
    co_return std::move(*source);
  }
  // The removal's result is dropped on purpose: the mismatch stays the reported error even when
  // the staged file could not be deleted.
  if (target.remove_on_mismatch) (void)co_await target.dest->remove_file(target.staging_path);
  ZAV_LOG_ERROR(kTarget, "transfer: SHA-256 mismatch for {} (source {}, destination {})", name, *source,
                *dest);
  co_return fail(
      CoreError::integrity(fmt::format("SHA-256 mismatch (source {}, destination {})", *source, *dest)));
}

}  // namespace zav
