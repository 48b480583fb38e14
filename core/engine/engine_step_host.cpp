/*
 * Adapts the transfer step's calls to one Engine: row changes suspend until the job writer
 * answers, while progress saves return at once. run_transfer_step builds the adapter and runs the
 * step over it.
 */
#include "core/engine/engine_step_host.hpp"

#include "core/store/store.hpp"

namespace zav {

void EngineStepHost::publish_progress(const ProgressSample& s) {
  engine_.emit(Progress{s.id, s.bytes_done, s.bytes_total, s.speed_bps});
}

Status EngineStepHost::save_progress(const std::string& job_id, std::uint64_t bytes_done,
                                     std::optional<std::uint64_t> bytes_total) {
  return engine_.save_progress(job_id, bytes_done, bytes_total);
}

Task<Result<TransferJob>> EngineStepHost::update_job_with(std::string job_id, JobChange change) {
  co_return co_await engine_.write_job(std::move(job_id), std::move(change));
}

Task<Status> EngineStepHost::row_ready() {
  // With no gate this succeeds without suspending; otherwise the gate's own result, failure
  // included, is the answer.
  if (!gate_) co_return Status{};
  co_return co_await gate_->opened();
}

Task<Result<Profile>> EngineStepHost::load_profile(std::string profile_id) {
  auto site = engine_.store().seen_profile(profile_id);
  if (!site) co_return fail(std::move(site.error()));
  // The first * opens the Result, the second what it holds; the step gets its own copy of the
  // Profile.
  co_return **site;
}

Task<Result<StepOutcome>> run_transfer_step(std::shared_ptr<Engine> engine, TransferJob job, RemoteFsPtr site,
                                            RemoteFsPtr dest_site, CancellationToken cancel,
                                            StagedFiles staged, std::shared_ptr<StartGate> gate) {
  // The host keeps only a reference to the engine. The by-value `engine` share and the co_await
  // below keep both alive in this coroutine's frame until the step ends.
  EngineStepHost host(*engine, staged == StagedFiles::SettledByRunner, std::move(gate));
  co_return co_await transfer_step(host, std::move(job), std::move(site), std::move(dest_site),
                                   std::move(cancel));
}

}  // namespace zav
