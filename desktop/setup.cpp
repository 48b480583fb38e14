/*
 * Builds the application's long-lived objects in dependency order on the calling thread and ties
 * them together through shared pointers. The store and the secrets feed one set of connector
 * parts, which serves both the connector kept in AppState and the one the engine's jobs use. The
 * engine is subscribed to, then started on the app's executor while the caller waits. The
 * background tasks are launched last, once AppState can be reached through the app.
 */
#include "desktop/setup.hpp"

#include <sys/utsname.h>

#include <boost/asio/this_coro.hpp>

#include "core/async/block_on.hpp"
#include "core/connector/app_sources.hpp"
#include "core/connector/backend_factories.hpp"
#include "core/connector/connector.hpp"
#include "core/engine/connector_for_jobs.hpp"
#include "core/engine/engine.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/log/logger.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"
#include "desktop/app_state.hpp"
#include "desktop/background.hpp"
#include "desktop/commands/app_info.hpp"
#include "desktop/event_relay.hpp"
#include "desktop/logging/log_store.hpp"
#include "desktop/org/org_state.hpp"
#include "desktop/prompter/auth_prompts.hpp"
#include "platform/secret_store_libsecret.hpp"

namespace zav::desktop {

namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib";
constexpr std::size_t kEngineEvents = 1024;

std::string machine_architecture() {
  utsname names{};
  return ::uname(&names) == 0 ? names.machine : "unknown";
}

// Runs on the runtime: the engine's start spawns its scheduler there.
Task<Status> start_engine(std::shared_ptr<Engine> engine) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  co_return engine->start(executor);
}

}  // namespace

Status setup_app(const App& app, const std::shared_ptr<LogStore>& logs, SetupParts parts) {
  ZAV_TRY(const std::filesystem::path data_dir, app.data_dir());
  auto log_dir = app.log_dir();
  // A missing log folder does not stop the start: the log goes under the data folder instead,
  // whereas a failing data_dir() has already returned.
  const std::filesystem::path log_file = (log_dir ? *log_dir : data_dir / "logs") / kLogFileName;
  logs->attach(app, log_file);
  ZAV_LOG_INFO(kLogTarget, "ZAV Courier {} starting on {} ({})", program_version(), kPlatform,
               machine_architecture());

  ZAV_TRY(std::shared_ptr<Store> store, Store::open(data_dir));
  std::shared_ptr<SecretStore> secret_store = parts.secret_store;
  if (!secret_store) secret_store = platform::make_os_secret_store();
  auto secrets = std::make_shared<Secrets>(std::move(secret_store));

  auto prompts = std::make_shared<AuthPrompts>(app);
  app.manage(prompts);

  auto org_made = OrgState::create(app.executor());
  // Unlike the ZAV_TRY steps, a failure here ends the process instead of returning to the caller.
  if (!org_made) {
    std::fprintf(stderr, "http client: %s\n", org_made.error().message().c_str());
    std::abort();
  }
  std::shared_ptr<OrgState> org = std::move(*org_made);

  // http_executor is moved out of parts here, while parts.program stays intact for the check near
  // the end. connector_parts must stay whole until site_connector_for_jobs has used it too.
  ConnectorParts connector_parts{
      store_site_source(store), secrets_lookup(secrets),       prompts, org, builtin_backend_factories(),
      store_known_hosts(store), std::move(parts.http_executor)};
  std::shared_ptr<Connector> connector = Connector::create(connector_parts);

  EngineOptions engine_options;
  engine_options.store = store;
  engine_options.connector = site_connector_for_jobs(connector_parts);
  engine_options.local = LocalFs::make();
  engine_options.event_capacity = kEngineEvents;
  // The callback shares ownership of org but takes the engine as an argument; capturing the
  // engine's shared pointer would make the engine own itself and never be freed.
  engine_options.on_job_written = [org](Engine& engine, const TransferJob& job) {
    record_job_activity(*org, engine, job);
  };
  std::shared_ptr<Engine> engine = Engine::make(std::move(engine_options));

  // Both receivers exist before the engine starts, so neither misses an event.
  app.spawn(engine_event_bridge(app, engine->subscribe(), engine));
  BroadcastReceiver<EngineEvent> notices = engine->subscribe();
  ZAV_TRY_VOID(block_on(app.executor(), start_engine(engine)));

  auto state = std::make_shared<AppState>();
  state->store = store;
  state->secrets = secrets;
  state->connector = connector;
  state->engine = engine;
  state->logs = logs;
  state->org = org;
  app.manage(state);

  restore_org_session(app, org, store, secrets);
  start_transfer_notices(app, std::move(notices));
  restart_watchers(app);
  start_scheduler_loop(app);
  start_site_sync(app);
  // run() passes an empty path when /proc/self/exe could not be read; this step is then skipped.
  if (!parts.program.empty()) remove_update_leftovers(parts.program);
  start_update_task(app);
  start_remote_access(app);
  return {};
}

}  // namespace zav::desktop
