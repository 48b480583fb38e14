// The transfer path straight through the SFTP backend: what one transfer job does with its
// connection (the copy into "<name>.zavpart", then the rename), with `jobs` connections taking
// files from one list as the engine's parallel jobs against one site do.
// Errors: the first failure of any job (CoreError from the backend or the local disk).
#pragma once

#include <cstdint>

#include "bench/sftp/options.hpp"
#include "core/async/runtime.hpp"
#include "core/error.hpp"

namespace zav::bench {

struct Totals {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

// Runs on `rt` and blocks until every file has moved (call from outside the runtime).
Result<Totals> run_direct(Runtime& rt, const Options& options);

}  // namespace zav::bench
