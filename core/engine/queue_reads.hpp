// The queue statements the engine needs beyond the store's own operations, for queues of many
// thousand jobs: many new jobs stored in one transaction (a folder's children only while their
// folder job is still there and running), and one page of the queued jobs in the scheduler's
// order, so a pass never reads the whole queue. Run on the store's connection under its
// lock (Store::with_connection), with the store's own column list and row reader.
#pragma once

#include "core/async/cancel.hpp"
#include "core/error.hpp"
#include "core/store/transfer_job.hpp"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace zav {

class Store;

// All or nothing: a failure rolls the whole list back.
Status insert_jobs(Store& store, std::span<const TransferJob> jobs);

// A folder job's children, stored only while the folder's row exists and its run has not been
// stopped (`stopped` is read under the store's lock, in the same transaction): a folder removed
// while it was still being walked never gets a child after its delete. Cancelled otherwise.
Status insert_children(Store& store, std::string_view parent_id, std::span<const TransferJob> children,
                       const CancellationToken& stopped);

// Up to `limit` jobs in `state` from position `offset`, by priority (highest first), then
// created_at, then insertion order, holding only what the scheduler's choice reads: id, state, parent,
// the sites, direction, paths and is_dir (every other field keeps its default). The scheduler reads such
// a page at each job's end; decoding the full rows was most of its cost. A row that does not read is
// skipped, as the store's lists do.
Result<std::vector<TransferJob>> schedulable_page(Store& store, JobState state, std::size_t limit,
                                                  std::size_t offset);

}  // namespace zav
