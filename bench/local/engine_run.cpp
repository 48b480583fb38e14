#include "bench/local/engine_run.hpp"

#include "core/async/timeout.hpp"
#include "core/db/connection.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/site_connector.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/store/store.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace zav::bench {
namespace {

// Every saved site is the local disk: the transfers are local to local.
class DiskConnector final : public SiteConnector {
 public:
  Task<Result<RemoteFsPtr>> connect(std::string, Prompting) override {
    co_return RemoteFsPtr(LocalFs::make());
  }
};

// Jobs not yet in a final state (or held on a conflict). A count, not the rows: reading every row
// every few milliseconds took most of the CPU of the run and held the store's lock against the engine.
Result<std::int64_t> unfinished(Store& store) {
  return store.with_connection([](db::Connection& db) -> Result<std::int64_t> {
    ZAV_TRY(db::Statement s, db.cached("SELECT COUNT(*) FROM transfer_jobs WHERE state NOT IN "
                                       "('completed', 'failed', 'cancelled', 'conflict')"));
    ZAV_TRY(const bool row, s.step());
    if (!row) return std::int64_t{0};
    return s.int64(0);
  });
}

}  // namespace

Result<double> run_through_engine(Runtime& rt, const std::filesystem::path& data,
                                  std::vector<NewTransfer> requests) {
  ZAV_TRY(auto store, Store::open(data));
  EngineOptions options;
  options.store = store;
  options.connector = std::make_shared<DiskConnector>();
  options.local = LocalFs::make();
  auto engine = Engine::make(std::move(options));
  ZAV_TRY_VOID(engine->start(rt.executor()));
  const auto start = std::chrono::steady_clock::now();
  auto added = engine->enqueue(requests);
  if (!added) {
    engine->shutdown();
    return fail(added.error());
  }
  // The store is the truth: look every few milliseconds until nothing is left to run.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto left = unfinished(*store);
    if (!left) {
      engine->shutdown();
      return fail(left.error());
    }
    if (*left != 0) continue;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine->shutdown();
    auto jobs = store->list_jobs();
    if (!jobs) return fail(jobs.error());
    for (const auto& j : *jobs)
      if (j.state != JobState::Completed)
        return fail(CoreError::transfer(
            fmt::format("job {} ended {}: {}", j.local_path, to_text(j.state), j.error.value_or(""))));
    return seconds;
  }
}

}  // namespace zav::bench
