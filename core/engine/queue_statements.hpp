// The queue statements the engine needs beyond the store's own operations, for queues of many
// thousand jobs: many new jobs stored in one transaction (a folder's children, in a piece of the job
// writer's batch, only while their folder job is still there and running), and the runnable rows
// the scheduler's view starts from. Run on the store's connection under its lock
// (Store::with_job_tables, StoreBatch::with_job_tables), with the store's own column list and row
// reader.
#pragma once

#include "core/async/cancel.hpp"
#include "core/engine/scheduler.hpp"
#include "core/error.hpp"
#include "core/store/transfer_job.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zav {

class Store;
class StoreBatch;

// All or nothing: a failure rolls the whole list back. Answers each job's rowid (its place among
// jobs of the same priority and creation time), in the list's order.
Result<std::vector<std::int64_t>> insert_jobs(Store& store, std::span<const TransferJob> jobs);

// A folder job's children, stored only while the folder's row exists and its run has not been
// stopped (`stopped` is read under the store's lock, in the same transaction): a folder removed
// while it was still being walked never gets a child after its delete. Cancelled otherwise. Run as
// a piece of a batch (all or nothing with the piece). Answers the rowids as insert_jobs.
Result<std::vector<std::int64_t>> insert_children(StoreBatch& batch, std::string_view parent_id,
                                                  std::span<const TransferJob> children,
                                                  const CancellationToken& stopped);

// Every "queued" and "retry_wait" job with its rowid. A row that does not read is skipped, as the
// store's lists do.
Result<std::vector<StoredRunnable>> runnable_rows(Store& store);

}  // namespace zav
