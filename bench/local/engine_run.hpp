// Runs transfers through a real engine for bench_local: a store on disk, every site served by this
// computer's disk, the queue, the scheduler and the runner as the program has them.
#pragma once

#include "core/async/runtime.hpp"
#include "core/engine/new_job.hpp"
#include "core/error.hpp"

#include <filesystem>
#include <vector>

namespace zav::bench {

// Seconds from the enqueue until every job (folder children included) has ended; an error when
// any of them did not end "completed". `data`: a fresh folder for the store.
Result<double> run_through_engine(Runtime& rt, const std::filesystem::path& data,
                                  std::vector<NewTransfer> requests);

}  // namespace zav::bench
