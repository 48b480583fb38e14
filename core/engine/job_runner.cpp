#include "core/engine/job_runner.hpp"

#include "core/engine/engine.hpp"
#include "core/engine/engine_step_host.hpp"
#include "core/engine/job_history.hpp"
#include "core/engine/job_keys.hpp"
#include "core/engine/job_state.hpp"
#include "core/engine/partial_files.hpp"
#include "core/engine/start_gate.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace zav {

namespace {

constexpr std::string_view kTarget = "zav_core::engine";

// The final change for a body that succeeded.
Engine::Change change_for(const StepOutcome& outcome, std::int64_t now) {
  return std::visit(
      [now](const auto& o) -> Engine::Change {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, StepDone>) {
          return [now](TransferJob& j) {
            j.state = JobState::Completed;
            j.finished_at = now;
            if (j.bytes_total) j.bytes_done = *j.bytes_total;
          };
        } else if constexpr (std::is_same_v<O, StepSkipped>) {
          return [now, reason = o.reason](TransferJob& j) {
            j.state = JobState::Completed;
            j.error = fmt::format("skipped: {}", reason);
            j.error_code = "SKIPPED";
            j.finished_at = now;
          };
        } else if constexpr (std::is_same_v<O, StepExpanded>) {
          return [now, o](TransferJob& j) {
            j.state = JobState::Completed;
            j.error = o.skipped == 0 ? fmt::format("{} file(s) queued", o.count)
                                     : fmt::format("{} file(s) queued, {} skipped", o.count, o.skipped);
            j.error_code = "EXPANDED";
            j.finished_at = now;
          };
        } else if constexpr (std::is_same_v<O, StepConflict>) {
          return [info = o.info](TransferJob& j) {
            j.state = JobState::Conflict;
            j.conflict = info;
          };
        } else {
          // Never reached: run_job turns a staged file into its placement's result first. Were it
          // reached, the row would stay "active" and the next start would resume the staged file.
          static_assert(std::is_same_v<O, StepStaged>);
          return [](TransferJob&) {};
        }
      },
      outcome);
}

// Whether a failed start means the job is simply no longer ours to run (paused, cancelled or
// removed in the meantime): its row then stays as the other writer left it.
bool not_ours(const CoreError& e) {
  return e.is(CoreError::Kind::Invalid) || e.is(CoreError::Kind::NotFound);
}

}  // namespace

Task<Result<StepOutcome>> JobRunner::run_body(const TransferJob& job, const RemoteFsPtr& site,
                                              const RemoteFsPtr& dest, const CancellationToken& token,
                                              std::shared_ptr<StartGate> gate) {
  if (job.is_dir) co_return co_await folders_.expand(job, site, dest, token);
  if (engine_.file_body_)
    co_return co_await engine_.file_body_(engine_.shared_from_this(), job, site, dest, token);
  co_return co_await run_transfer_step(engine_.shared_from_this(), job, site, dest, token,
                                       StagedFiles::SettledByRunner, std::move(gate));
}

void JobRunner::leave_unstarted(const std::string& id) {
  engine_.rows_.untrack(id);
  engine_.scheduler_.end_site_turn(id);
  if (engine_.scheduler_.finished(id)) engine_.resume_after_stop(id);
  engine_.wake();
}

Task<void> JobRunner::run(std::string id, CancellationToken token, std::shared_ptr<StopCell> stop) {
  auto self = engine_.shared_from_this();
  engine_.rows_.track(id);
  const std::int64_t start_time = engine_.clock_->unix_now();
  Engine::Change to_preparing = [start_time](TransferJob& j) {
    j.state = JobState::Preparing;
    if (!j.started_at) j.started_at = start_time;
    j.error.reset();
    j.error_code.reset();
  };
  // A file whose row the engine holds starts its step while "preparing" is committed (the step's
  // first write waits for it, start_gate.hpp); any other job waits for the commit first.
  std::shared_ptr<StartGate> gate;
  Result<TransferJob> preparing = fail(CoreError::cancelled());
  std::optional<TransferJob> queued = engine_.rows_.take_queued(id);
  if (queued && !queued->is_dir && queued->direction != Direction::Copy && !engine_.file_body_ &&
      can_transition(queued->state, JobState::Preparing)) {
    TransferJob expected = *queued;
    to_preparing(expected);
    const asio::any_io_executor ex = co_await asio::this_coro::executor;
    Task<Result<TransferJob>> commit = engine_.rows_.write_from(std::move(*queued), to_preparing);
    gate = std::make_shared<StartGate>(std::move(commit), ex, expected);
    preparing = std::move(expected);
  } else {
    preparing = co_await engine_.write_job(id, std::move(to_preparing));
  }
  const auto started = engine_.clock_->steady_now();
  if (!preparing && not_ours(preparing.error())) {
    leave_unstarted(id);
    co_return;
  }

  Result<StepOutcome> result = fail(CoreError::cancelled());
  std::optional<JobConnection> site, dest;
  bool is_dir = false;
  std::optional<TransferJob> job;
  std::optional<std::string> unreachable;  // the site whose connection could not be made
  bool probed = false;                     // ... while that site was held: no attempt of this job
  if (!preparing) {
    result = fail(preparing.error());
  } else {
    job = std::move(*preparing);
    is_dir = job->is_dir;
    ZAV_LOG_INFO(kTarget, "transfer: starting {} {}", to_text(job->direction), job_display_name(*job));
    auto got = co_await engine_.leases_.acquire(job->profile_id, token);
    if (!got && gate) {
      // No connection: the start's commit decides whether the job is still ours to fail.
      auto stored = co_await gate->stored();
      gate.reset();
      if (!stored && not_ours(stored.error())) {
        leave_unstarted(id);
        co_return;
      }
      if (stored) job = std::move(*stored);
    }
    if (!got) {
      if (!token.is_cancelled() && got.error().retryable()) unreachable = job->profile_id;
      // Held at once, before this job's slot is free: until its back-off is known below.
      if (unreachable) {
        probed = engine_.scheduler_.is_held(*unreachable);
        engine_.scheduler_.hold_site(*unreachable, std::numeric_limits<std::int64_t>::max());
      }
      result = fail(std::move(got.error()));
    } else {
      engine_.scheduler_.site_reached(job->profile_id);
      site = std::move(*got);
      if (job->direction == Direction::Copy && job->dest_profile_id) {
        auto other = co_await engine_.leases_.acquire(*job->dest_profile_id, token);
        if (other) engine_.scheduler_.site_reached(*job->dest_profile_id);
        if (!other && !token.is_cancelled() && other.error().retryable()) {
          unreachable = job->dest_profile_id;
          probed = engine_.scheduler_.is_held(*unreachable);
          engine_.scheduler_.hold_site(*unreachable, std::numeric_limits<std::int64_t>::max());
        }
        if (!other) {
          result = fail(std::move(other.error()));
          co_await engine_.leases_.release(job->profile_id, site->key, std::move(site->fs), true);
          site.reset();
        } else {
          dest = std::move(*other);
        }
      }
      // Kept out of the co_await expressions: g++ 12 destroys a ?: temporary there twice.
      RemoteFsPtr dest_fs = dest ? dest->fs : nullptr;
      if (site) result = co_await run_body(*job, site->fs, dest_fs, token, gate);
      if (gate) {
        // The step has waited for the start's commit before any write, or ended without one.
        auto stored = co_await gate->stored();
        if (!stored && not_ours(stored.error())) {
          co_await engine_.leases_.release(job->profile_id, site->key, std::move(site->fs), true);
          leave_unstarted(id);
          co_return;
        }
        if (!stored) {
          result = fail(std::move(stored.error()));
        } else if (gate->as_expected(*stored)) {
          job = std::move(*stored);
        } else if (stored->profile_id == job->profile_id && !stored->is_dir && !token.is_cancelled()) {
          // Changed since the engine's copy (another process): the step wrote nothing; it goes
          // again from the stored row.
          job = std::move(*stored);
          result = co_await run_body(*job, site->fs, dest_fs, token, nullptr);
        } else {
          job = std::move(*stored);
          result = fail(CoreError::transfer("the job changed as it started"));
        }
      }
    }
  }

  // A staged file on a disk that syncs in batches: the job gives back its connections and slots
  // (the next jobs start meanwhile) and waits for the batch that makes its file durable and puts it
  // in place. Its row says "completed" only after that; its destination stays its own until then.
  RemoteFsPtr lent_site, lent_dest;  // the connections given back early, for a cancel's clean-up
  bool settled = false;              // slots given back already
  if (result && std::holds_alternative<StepStaged>(*result)) {
    settled = true;
    const StepStaged staged = std::get<StepStaged>(*result);
    lent_site = site->fs;
    co_await engine_.leases_.release(job->profile_id, site->key, std::move(site->fs), true);
    site.reset();
    if (dest) {
      lent_dest = dest->fs;
      co_await engine_.leases_.release(*job->dest_profile_id, dest->key, std::move(dest->fs), true);
      dest.reset();
    }
    engine_.scheduler_.end_site_turn(id);
    engine_.scheduler_.settling(id);
    engine_.task_.start_freed();
    auto placed = co_await engine_.durability_->place(staged.fs, staged.staged, staged.target, token);
    if (placed) {
      engine_.source_marks_.forget(id);
      result = StepOutcome{StepDone{}};
    } else {
      result = fail(std::move(placed.error()));
    }
  }

  // A stop shows as a failure once the token is cancelled, whatever error the interrupted operation
  // reported: a job cut short by the engine's stop stays resumable, a user's cancel ends "cancelled".
  const bool stopped = !result && token.is_cancelled();
  bool partial_removed = false;
  if (stopped && stop->get() == StopReason::Cancel && job && !is_dir) {
    RemoteFsPtr site_fs = site ? site->fs : lent_site;
    RemoteFsPtr dest_fs = dest ? dest->fs : lent_dest;
    co_await remove_partial_file(*engine_.connector_, engine_.local_, *job, site_fs, dest_fs);
    partial_removed = true;
  }
  if (site)
    co_await engine_.leases_.release(job->profile_id, site->key, std::move(site->fs), result.has_value());
  if (dest)
    co_await engine_.leases_.release(*job->dest_profile_id, dest->key, std::move(dest->fs),
                                     result.has_value());

  const StopReason reason = stop->get();
  if (stopped && reason == StopReason::Cancel && job && !is_dir && !partial_removed)
    co_await remove_partial_file(*engine_.connector_, engine_.local_, *job, nullptr, nullptr);

  // The transfer is over: its slots go now, so that the next job starts while this row is written.
  // It keeps its destination and stays among the running jobs until finished below (shut-down waits
  // for its final row). A site that could not be reached is held first, so no job of it starts.
  if (!unreachable && !settled) {
    engine_.scheduler_.settling(id);
    engine_.task_.start_freed();
  }

  const std::int64_t now = engine_.clock_->unix_now();
  // The final state and the history row are one commit.
  if (!job) {
    if (auto row = engine_.store_->get_job(id)) job = std::move(*row);
  }
  JobWriter::HistoryFn history =
      job ? history_for(*engine_.store_, *engine_.clock_, *job, started) : JobWriter::HistoryFn{};
  Result<TransferJob> written = fail(CoreError::cancelled());
  // Each change named first: g++ 12 destroys a closure built inside a co_await expression twice.
  Engine::Change final_change;
  if (result) {
    final_change = change_for(*result, now);
  } else if (stopped && reason == StopReason::Pause) {
    final_change = [](TransferJob& j) { j.state = JobState::Paused; };
    history = {};
  } else if (stopped && reason == StopReason::Cancel) {
    final_change = [now](TransferJob& j) {
      j.state = JobState::Cancelled;
      j.finished_at = now;
    };
  } else if (stopped) {
    final_change = [](TransferJob& j) { j.state = JobState::Queued; };
    history = {};
  }
  if (final_change) {
    written = co_await engine_.write_job(id, std::move(final_change), std::move(history));
  } else {
    written = co_await record_failure(id, result.error(), std::move(history), !probed);
  }
  // The site's other jobs wait for this job's next attempt instead of each spending one now; held
  // before the slots are free, so no other job of the site starts in between.
  if (unreachable)
    engine_.scheduler_.hold_site(*unreachable, written ? written->next_attempt_at.value_or(now) : now,
                                 written && written->state == JobState::RetryWait ? id : std::string());
  engine_.scheduler_.end_site_turn(id);
  engine_.rows_.untrack(id);
  // The slots are given back once the row says how the job ended: whoever waits for the running
  // jobs to end (shut-down) finds their rows final, and no second writer of the file starts before.
  if (engine_.scheduler_.finished(id)) engine_.resume_after_stop(id);

  if (!written) {
    if (!is_not_found(written.error()))
      ZAV_LOG_ERROR(kTarget, "transfer {}: could not record result: {}", id, written.error().message());
  } else if (written->state == JobState::Completed) {
    ZAV_LOG_INFO(kTarget, "transfer: finished {}", job_display_name(*written));
  }
  engine_.task_.start_freed();
  // Any other end may need the task: a retry's time or a site's hold to wait for.
  if (!written || written->state != JobState::Completed) engine_.wake();
}

// The retry-or-fail decision for a job whose body ended with an error.
Task<Result<TransferJob>> JobRunner::record_failure(std::string id, const CoreError& error,
                                                    JobWriter::HistoryFn history, bool spends_attempt) {
  // Masked once, before anything is stored or logged.
  const CommandError shown = command_error_from(error);
  const bool retryable = error.retryable();
  Engine::Change change = [&](TransferJob& j) {
    const std::int64_t now = engine_.clock_->unix_now();
    if (spends_attempt && j.attempts < std::numeric_limits<std::uint32_t>::max()) ++j.attempts;
    j.error = shown.message;
    j.error_code = shown.code;
    if (retryable && (!spends_attempt || j.attempts < j.max_attempts)) {
      j.state = JobState::RetryWait;
      j.next_attempt_at = now + retry_wait_seconds(std::max<std::uint32_t>(j.attempts, 1),
                                                   engine_.retry_base_, engine_.pick_);
    } else {
      j.state = JobState::Failed;
      j.finished_at = now;
    }
  };
  auto written = co_await engine_.write_job(id, std::move(change), std::move(history));
  if (!written) co_return written;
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
