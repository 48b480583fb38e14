// A versioned change of a job's row handed over without waiting for its answer: the caller goes on
// with what writes nothing (a look, a connect) and takes the answer before what must follow the row.
// answer() waits for it (and answers the same again); a wait cut short (a cancel through the
// awaiting operation) answers Cancelled and leaves the answer to a later call. Whoever starts one
// takes its answer before going away: the change's task uses what its starter lends it.
// Threads: one owner; the change runs as a task of its own on the given executor.
#pragma once

#include "core/async/oneshot.hpp"
#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/store/transfer_job.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <optional>

namespace zav {

class ChangeInFlight {
 public:
  ChangeInFlight(Task<Result<TransferJob>> change, const asio::any_io_executor& ex);
  ChangeInFlight(const ChangeInFlight&) = delete;
  ChangeInFlight& operator=(const ChangeInFlight&) = delete;

  Task<Result<TransferJob>> answer();

 private:
  std::optional<OneshotReceiver<Result<TransferJob>>> rx_;
  std::optional<Result<TransferJob>> answer_;
};

}  // namespace zav
