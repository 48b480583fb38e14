// A job's move to "preparing" while its step already looks: where the engine holds the job's last
// written row, the runner hands the commit over without waiting and starts the step from the row
// as the commit will leave it. The step looks (source, destination), which writes nothing, and
// waits here before its first write, so the stored row says "preparing" before any byte is written,
// and the row the step started from is the stored one. A commit that was refused (the job paused,
// cancelled or removed meanwhile) or that left another row than expected (someone else changed it
// since the engine's copy) keeps the gate shut: the step ends without a write, and the runner
// follows the stored row.
// Threads: the job's task; the commit runs as a task of its own on the runner's executor.
#pragma once

#include "core/async/task.hpp"
#include "core/engine/change_in_flight.hpp"
#include "core/error.hpp"
#include "core/store/transfer_job.hpp"

#include <boost/asio/any_io_executor.hpp>

namespace zav {

// Whether the stored row is the one expected, the store's own bookkeeping of every write (version,
// time of writing) aside.
bool same_row(const TransferJob& stored, const TransferJob& expected);

class StartGate {
 public:
  // `commit`: the write of `expected` (the known row with the change applied).
  StartGate(Task<Result<TransferJob>> commit, const asio::any_io_executor& ex, TransferJob expected)
      : commit_(std::move(commit), ex), expected_(std::move(expected)) {}

  // For the step, before its first write: the commit's error, or a Transfer error where the stored
  // row is not the one the step started from.
  Task<Status> opened();
  // For the runner, after the step: the stored row or the commit's error.
  Task<Result<TransferJob>> stored() { return commit_.answer(); }
  // Whether the stored `row` is the one the step started from (same_row).
  bool as_expected(const TransferJob& row) const { return same_row(row, expected_); }
  const TransferJob& expected() const { return expected_; }

 private:
  ChangeInFlight commit_;
  TransferJob expected_;
};

}  // namespace zav
