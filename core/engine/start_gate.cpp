#include "core/engine/start_gate.hpp"

namespace zav {

Task<Status> StartGate::opened() {
  ZAV_CO_TRY(const TransferJob row, co_await commit_.answer());
  if (!as_expected(row)) co_return fail(CoreError::transfer("the job's row changed as it started"));
  co_return Status{};
}

bool StartGate::as_expected(const TransferJob& row) const {
  TransferJob same = row;
  same.version = expected_.version;
  return same == expected_;
}

}  // namespace zav
