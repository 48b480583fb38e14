/*
 * Turns the commit's answer into a go or an error by comparing rows.
 */
#include "core/engine/start_gate.hpp"

namespace zav {

Task<Status> StartGate::opened() {
  ZAV_CO_TRY(const TransferJob row, co_await commit_.answer());
  if (!as_expected(row)) co_return fail(CoreError::transfer("the job's row changed as it started"));
  co_return Status{};
}

bool same_row(const TransferJob& stored, const TransferJob& expected) {
  TransferJob same = stored;
  // Levelled on a copy, so rows differing only in version, say 5 against 4, still match.
  same.version = expected.version;
  same.updated_at = expected.updated_at;
  return same == expected;
}

}  // namespace zav
