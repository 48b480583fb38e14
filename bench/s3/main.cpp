// bench_s3: moves one file or the files of one folder to or from an S3 server the way a user
// would, as one job in the engine's queue on a saved S3 site (a folder job queues a child per
// file, run up to maxPerServer at once), for bench/s3/run, which times it against rclone.
//   bench_s3 upload|download file|folder LOCAL REMOTE ENDPOINT DATA_DIR
// ENDPOINT is "127.0.0.1:PORT" of a plain-HTTP server (the site's port would choose HTTPS there, so
// the bench's S3 factory keeps the connector's arguments but the scheme). Prints "bytes N files M".
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "core/async/runtime.hpp"
#include "core/connector/app_sources.hpp"
#include "core/connector/connector.hpp"
#include "core/db/connection.hpp"
#include "core/engine/connector_for_jobs.hpp"
#include "core/engine/engine.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/fs/s3/s3_fs.hpp"
#include "core/store/store.hpp"
#include "tests/support/site_builder.hpp"

namespace zav::bench {
namespace {

constexpr std::string_view kSiteId = "bench-s3";
constexpr std::string_view kKey = "S3RVER";

class OneSecret final : public SecretLookup {
 public:
  Task<Result<std::optional<std::string>>> get(std::string) override { co_return std::string(kKey); }
};

Task<Result<RemoteFsPtr>> connect_plain_http(S3ConnectArgs args) {
  args.scheme = "http";
  auto fs = co_await s3::S3Fs::connect(std::move(args));
  if (!fs) co_return fail(fs.error());
  co_return RemoteFsPtr(std::move(*fs));
}

// Jobs not yet in a final state: a count, cheap enough to ask every few milliseconds.
Result<std::int64_t> unfinished(Store& store) {
  return store.with_connection([](db::Connection& db) -> Result<std::int64_t> {
    ZAV_TRY(db::Statement s, db.cached("SELECT COUNT(*) FROM transfer_jobs WHERE state NOT IN "
                                       "('completed', 'failed', 'cancelled', 'conflict')"));
    ZAV_TRY(const bool row, s.step());
    if (!row) return std::int64_t{0};
    return s.int64(0);
  });
}

struct Totals {
  std::uint64_t bytes = 0, files = 0;
};

Result<Totals> run(Runtime& rt, bool upload, bool folder, const std::string& local, const std::string& remote,
                   const std::string& endpoint, const std::string& data) {
  ZAV_TRY(auto store, Store::open(data));
  const auto colon = endpoint.rfind(':');
  const Profile site = test::new_site(std::string(kSiteId))
                           .name("bench")
                           .protocol(Protocol::S3)
                           .host(endpoint.substr(0, colon))
                           .port(static_cast<std::uint16_t>(std::stoul(endpoint.substr(colon + 1))))
                           .user(std::string(kKey));
  ZAV_TRY_VOID(store->save_profile(site, static_cast<std::int64_t>(std::time(nullptr))));

  ConnectorParts parts;
  parts.sites = store_site_source(store);
  parts.secrets = std::make_shared<OneSecret>();
  parts.factories.s3 = [](S3ConnectArgs args) { return connect_plain_http(std::move(args)); };
  // As the app runs them (desktop/shell.cpp): the sites' HTTP clients beside the engine's worker.
  const asio::any_io_executor engine_worker = rt.executor();
  parts.http_executor = [&rt, engine_worker] { return rt.executor_besides(engine_worker); };
  EngineOptions options;
  options.store = store;
  options.connector = site_connector_for_jobs(parts);
  options.local = LocalFs::make();
  auto engine = Engine::make(std::move(options));
  ZAV_TRY_VOID(engine->start(engine_worker));

  NewTransfer request;
  request.direction = upload ? Direction::Upload : Direction::Download;
  request.profile_id = kSiteId;
  request.remote_path = remote;
  request.local_path = local;
  request.is_dir = folder;
  if (upload && !folder) request.size = std::filesystem::file_size(local);
  auto added = engine->enqueue({request});
  if (!added) {
    engine->shutdown();
    return fail(added.error());
  }
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto left = unfinished(*store);
    if (!left || *left == 0) {
      engine->shutdown();
      if (!left) return fail(left.error());
      break;
    }
  }
  ZAV_TRY(auto jobs, store->list_jobs());
  Totals t;
  for (const auto& j : jobs) {
    if (j.state != JobState::Completed)
      return fail(CoreError::transfer(
          fmt::format("job {} ended {}: {}", j.remote_path, to_text(j.state), j.error.value_or(""))));
    if (j.is_dir) continue;
    t.bytes += j.bytes_done;
    ++t.files;
  }
  return t;
}

}  // namespace
}  // namespace zav::bench

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: bench_s3 upload|download file|folder LOCAL REMOTE ENDPOINT DATA_DIR\n");
    return 2;
  }
  zav::Runtime rt;
  const std::string direction = argv[1], kind = argv[2];
  auto totals =
      zav::bench::run(rt, direction == "upload", kind == "folder", argv[3], argv[4], argv[5], argv[6]);
  if (!totals) {
    std::fprintf(stderr, "bench_s3: %s\n", totals.error().message().c_str());
    return 1;
  }
  std::printf("bytes %llu files %llu\n", static_cast<unsigned long long>(totals->bytes),
              static_cast<unsigned long long>(totals->files));
  return 0;
}
