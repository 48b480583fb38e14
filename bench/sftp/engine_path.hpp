// The transfer path a user takes: one job in the engine's queue for the file or folder, on a site
// saved in a store of its own (trusted host key, key-file login, the settings' maxPerServer set to
// `jobs`), run by the engine's scheduler with the transfer step; a folder job queues one child per
// file and those run up to maxPerServer at once. Waits until every job of the run has ended.
// Errors: a job that ends other than "completed" (its message), or the store's or engine's error.
#pragma once

#include "bench/sftp/direct.hpp"
#include "bench/sftp/options.hpp"
#include "core/async/runtime.hpp"
#include "core/error.hpp"

namespace zav::bench {

// Runs on `rt` and blocks until the queue is empty (call from outside the runtime). The store lives
// in `options.data_dir`.
Result<Totals> run_engine(Runtime& rt, const Options& options);

}  // namespace zav::bench
