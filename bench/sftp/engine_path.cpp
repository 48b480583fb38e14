/*
 * Runs one transfer through the engine's queue and waits for its end. run_engine fills a store
 * with the site and the limits, builds an engine on it, subscribes to its events, starts it and
 * enqueues one request. watch_until_done then keeps the latest copy of each job in a QueueWatch
 * and turns the final states into totals or an error. Events drive the waiting, but the store has
 * the last word: it fills the gaps after a lag and confirms the end before totals are given.
 */
#include "bench/sftp/engine_path.hpp"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <unordered_map>

#include <fmt/format.h>

#include "core/async/block_on.hpp"
#include "core/connector/app_sources.hpp"
#include "core/connector/backend_factories.hpp"
#include "core/connector/connector.hpp"
#include "core/engine/connector_for_jobs.hpp"
#include "core/engine/engine.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/net/ssh/host_key.hpp"
#include "core/store/store.hpp"
#include "tests/support/site_builder.hpp"

namespace zav::bench {
namespace {

constexpr std::string_view kSiteId = "bench-sftp";

// The key file has no passphrase: nothing is looked up for SFTP; an FTP site gets its password.
class BenchSecrets final : public SecretLookup {
 public:
  explicit BenchSecrets(std::string password) : password_(std::move(password)) {}
  Task<Result<std::optional<std::string>>> get(std::string) override {
    // No password is a successful answer without a secret, not an error; run_engine passes an
    // empty one for every protocol but FTP.
    if (password_.empty()) co_return std::nullopt;
    co_return std::optional<std::string>(password_);
  }

 private:
  std::string password_;
};

// Conflict counts as an end too, so the run does not wait for somebody to settle it;
// QueueWatch::totals then reports it as an error.
bool is_final(JobState s) {
  return s == JobState::Completed || s == JobState::Failed || s == JobState::Cancelled ||
         s == JobState::Conflict;
}

// Runs before the engine is built, so the site, its trusted key and the limits are in the store
// when the first job is queued.
Status prepare_store(Store& store, const Options& o) {
  auto now = static_cast<std::int64_t>(std::time(nullptr));
  const bool ftp = o.protocol == "ftp";
  // Plain FTP has no SSH host key to trust.
  if (!ftp)
    ZAV_TRY_VOID(store.trust_host_key(
        KnownHost{ssh::known_host_key(o.host), o.port, "ssh-ed25519", o.fingerprint, now}));
  const Profile site = test::new_site(std::string(kSiteId))
                           .name("bench")
                           .protocol(ftp ? Protocol::Ftp : Protocol::Sftp)
                           .host(o.host)
                           .port(o.port)
                           .user(o.user)
                           .auth(ftp ? AuthMode::password() : AuthMode::key_file(o.key));
  ZAV_TRY_VOID(store.save_profile(site, now));
  ZAV_TRY(auto settings, store.load_settings());
  settings.maxPerServer = o.jobs;
  // Raised, never lowered, so the overall limit cannot hold the run below `jobs`: with 8 jobs a
  // saved 3 becomes 8, while a saved 10 stays 10.
  settings.maxConcurrent = std::max<std::uint64_t>(settings.maxConcurrent, o.jobs);
  return store.save_settings(settings);
}

// Every job of the run as the events tell it, until all have ended; a missed event (the receiver
// lagged behind) is made good from the store.
class QueueWatch {
 public:
  explicit QueueWatch(Store& store) : store_(store) {}
  // Keyed by id, so hearing of a job twice, by event and from the store, replaces its entry and
  // does not count it twice.
  void note(const TransferJob& j) { jobs_[j.id] = j; }
  Status resync() {
    ZAV_TRY(auto all, store_.list_jobs());
    for (auto& j : all)
      note(j);
    return {};
  }
  bool all_ended() const {
    for (const auto& [id, j] : jobs_)
      if (!is_final(j.state)) return false;
    // Knowing of no job at all is not the same as being done.
    return !jobs_.empty();
  }
  Result<Totals> totals() const {
    Totals t;
    for (const auto& [id, j] : jobs_) {
      if (j.state != JobState::Completed)
        return fail(CoreError::transfer(fmt::format("job {} ({}) ended {}: {}", id, j.remote_path,
                                                    to_text(j.state), j.error.value_or(""))));
      // A folder job must complete as well, but adds neither bytes nor a file: a folder with 3
      // files gives files = 3, not 4.
      if (j.is_dir) continue;
      t.bytes += j.bytes_done;
      ++t.files;
    }
    return t;
  }

 private:
  Store& store_;
  std::unordered_map<std::string, TransferJob> jobs_;
};

// The engine is taken as a shared_ptr by value: the coroutine's frame keeps it alive, and with it
// the store that `watch` refers to.
Task<Result<Totals>> watch_until_done(std::shared_ptr<Engine> engine, BroadcastReceiver<EngineEvent> events,
                                      TransferJob root) {
  QueueWatch watch(engine->store());
  watch.note(root);
  for (;;) {
    auto got = co_await events.recv();
    if (got.is_lagged()) {
      ZAV_CO_TRY_VOID(watch.resync());
    } else if (got.is_closed()) {
      co_return fail(CoreError::transfer("the engine stopped before the queue was empty"));
    } else if (got.is_value()) {
      const EngineEvent& v = got.value();
      if (auto* u = std::get_if<JobUpdated>(&v))
        watch.note(u->job);
      else if (auto* a = std::get_if<JobsAdded>(&v))
        for (const auto& j : a->jobs)
          watch.note(j);
    }
    if (watch.all_ended()) {
      // Made sure from the store: the last children could still be on their way as events.
      ZAV_CO_TRY_VOID(watch.resync());
      // The resync can bring in children not heard of before, which makes this false again; the
      // loop then goes back to waiting for events.
      if (watch.all_ended()) co_return watch.totals();
    }
  }
}

}  // namespace

Result<Totals> run_engine(Runtime& rt, const Options& o) {
  ZAV_TRY(auto store, Store::open(o.data_dir));
  ZAV_TRY_VOID(prepare_store(*store, o));

  ConnectorParts parts;
  parts.sites = store_site_source(store);
  parts.secrets = std::make_shared<BenchSecrets>(o.protocol == "ftp" ? o.password : std::string());
  parts.factories = builtin_backend_factories();
  parts.host_keys = store_known_hosts(store);
  // As the app runs them (desktop/shell.cpp): HTTP clients (none here yet) beside the engine's worker.
  const asio::any_io_executor engine_worker = rt.executor();
  parts.http_executor = [&rt, engine_worker] { return rt.executor_besides(engine_worker); };
  EngineOptions options;
  options.store = store;
  options.connector = site_connector_for_jobs(parts);
  options.local = LocalFs::make();
  auto engine = Engine::make(std::move(options));
  // Subscribed before the start and the enqueue, so the job's first events already have a
  // receiver.
  auto events = engine->subscribe();
  // The watcher runs beside the engine, on its worker, as the app's event relay does.
  ZAV_TRY_VOID(engine->start(engine_worker));

  NewTransfer request;
  request.direction = o.direction == "upload" ? Direction::Upload : Direction::Download;
  request.profile_id = kSiteId;
  request.remote_path = o.remote;
  request.local_path = o.local;
  request.is_dir = o.folder;
  // The size is looked up for a single uploaded file only. If it cannot be read, the field keeps
  // its default and the request is queued all the same.
  if (o.direction == "upload" && !o.folder) {
    std::error_code ec;
    if (auto n = std::filesystem::file_size(o.local, ec); !ec) request.size = n;
  }
  auto added = engine->enqueue({request});
  if (!added) {
    // The engine is running from here on, so this early return has to stop it as the normal end
    // does.
    engine->shutdown();
    return fail(added.error());
  }
  auto result = block_on(engine_worker, watch_until_done(engine, std::move(events), added->front()));
  engine->shutdown();
  return result;
}

}  // namespace zav::bench
