// What the engine lends the transfer step (StepHost, transfer_step.hpp): a thin adapter over one
// Engine. The versioned change, the replaced set, the store, the local backend, the limiters and
// the source marks are the engine's own; progress samples become "progress" engine events.
// Threads: as the Engine; one adapter per running step, borrowed for the step's duration.
#pragma once

#include "core/engine/engine.hpp"
#include "core/engine/start_gate.hpp"
#include "core/engine/step_host.hpp"
#include "core/engine/transfer_step.hpp"

namespace zav {

class EngineStepHost final : public StepHost {
 public:
  // `settles`: the runner puts staged files on a disk with batched syncs in place (StepStaged).
  // `gate`: the row's start still on its way (none: written before the step began).
  explicit EngineStepHost(Engine& engine, bool settles = false, std::shared_ptr<StartGate> gate = nullptr)
      : engine_(engine), settles_(settles), gate_(std::move(gate)) {}

  void publish_progress(const ProgressSample& sample) override;
  Status save_progress(const std::string& job_id, std::uint64_t bytes_done,
                       std::optional<std::uint64_t> bytes_total) override;
  Task<Result<TransferJob>> update_job_with(std::string job_id, JobChange change) override;
  void note_replaced(const std::string& job_id) override { engine_.mark_replaced(job_id); }
  Task<Result<Profile>> load_profile(std::string profile_id) override;
  RemoteFsPtr local_fs() override { return engine_.local(); }
  Limiters& limiters() override { return engine_.limiters(); }
  SourceMarks& source_marks() override { return engine_.source_marks(); }
  FreeDestinations& free_destinations() override { return engine_.free_destinations(); }
  bool settles_staged_files() const override { return settles_; }
  Task<Status> row_ready() override;

 private:
  Engine& engine_;
  bool settles_;
  std::shared_ptr<StartGate> gate_;
};

// Who puts a staged file in place: the step, or (on a disk with batched syncs) the runner after the
// job gave back its slot (the engine's own body; the step then answers StepStaged).
enum class StagedFiles : bool { PlacedByStep, SettledByRunner };

// The engine's default file body: the transfer step with an adapter over the engine as its host.
Task<Result<StepOutcome>> run_transfer_step(std::shared_ptr<Engine> engine, TransferJob job, RemoteFsPtr site,
                                            RemoteFsPtr dest_site, CancellationToken cancel,
                                            StagedFiles staged = StagedFiles::PlacedByStep,
                                            std::shared_ptr<StartGate> gate = nullptr);

}  // namespace zav
