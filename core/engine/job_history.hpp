// The history row of a file job that ended for good, written with its final state.
#pragma once

#include "core/engine/clock.hpp"
#include "core/engine/job_writer.hpp"
#include "core/store/transfer_job.hpp"

namespace zav {

class Store;

// The row a finished file job's final write adds; the site names are looked up now (the writer's
// thread must not call the store), the time taken is counted from `started`.
JobWriter::HistoryFn history_for(Store& store, const EngineClock& clock, const TransferJob& job,
                                 EngineClock::Instant started);

}  // namespace zav
