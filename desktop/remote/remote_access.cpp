#include "desktop/remote/remote_access.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fstream>
#include <sstream>

#include "core/async/blocking.hpp"
#include "core/async/timeout.hpp"
#include "core/log/logger.hpp"
#include "core/net/backoff.hpp"
#include "core/net/http_client.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "core/text/uuid.hpp"
#include "desktop/app_state.hpp"
#include "desktop/org/org_session.hpp"
#include "desktop/org/org_state.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::remote";
constexpr std::string_view kMachineIdFile = "machine-id";
constexpr std::string_view kClosed = "The connection to the server closed.";
constexpr std::string_view kNetworkChanged = "This computer's network changed; reconnecting.";
constexpr std::chrono::seconds kFarewellLimit{15};

// The supervisor: one relay session after another, with back-off, until cancelled.
Task<void> run_remote_access(App app, std::shared_ptr<RemoteAccessHost> host, RemoteHostConfig config,
                             std::optional<std::string> extra_ca_file, CancellationToken token) {
  const RemoteAccessPace& pace = host->pace;
  auto folders = std::make_shared<const std::vector<SharedFolder>>(config.folders);
  Backoff backoff(pace.first_backoff, pace.backoff_cap);
  for (;;) {
    if (token.is_cancelled()) co_return;
    host->status.set(app, RemoteConnecting{});
    const auto started = std::chrono::steady_clock::now();
    RelaySessionParts parts{app, &host->status, extra_ca_file, &pace, &host->counters};
    auto session = run_relay_session(std::move(parts), config, folders, token);
    std::optional<std::string> ended = co_await std::move(session);
    if (token.is_cancelled()) co_return;
    const std::string message = ended ? std::move(*ended) : std::string(kClosed);
    ZAV_LOG_INFO(kLogTarget, "remote access: {}", message);
    host->status.set(app, RemoteProblem{message});
    if (std::chrono::steady_clock::now() - started > pace.good_session) backoff.reset();
    std::chrono::milliseconds wait = backoff.current();
    if (message.find("switched off") != std::string::npos)
      wait = pace.switched_off_wait;
    else if (message == kNetworkChanged)
      wait = pace.network_wait;
    backoff.grow();
    if (!co_await sleep_for(wait, token)) co_return;
  }
}

// DELETE {server}/api/v1/remote/host with the bearer token; every outcome ignored.
Task<void> say_farewell(std::shared_ptr<HttpClient> client, std::string server_url, std::string token) {
  while (server_url.ends_with('/'))
    server_url.pop_back();
  HttpRequest request;
  request.method = "DELETE";
  request.url = server_url + "/api/v1/remote/host";
  request.headers.push_back({"Authorization", "Bearer " + token, true});
  auto sending = client->send(std::move(request));
  auto sent = co_await with_timeout(kFarewellLimit, std::move(sending));
  if (sent) (void)co_await sent->read_text(64 * 1024);
}

Task<Status> wait_for_wake(Notify wake) {
  auto woken = co_await wake.wait(asio::as_tuple(asio::use_awaitable));
  if (std::get<0>(woken)) co_return fail(CoreError::cancelled());
  co_return Status{};
}

struct Running {
  std::optional<RemoteHostConfig> config;
  CancellationToken token;
  std::optional<std::pair<std::string, std::string>> farewell;  // server and token of the last run
};

// Why remote access cannot run now, or the config it runs with.
Task<std::variant<std::string, RemoteHostConfig>> wanted(const App& app) {
  std::shared_ptr<AppState> state = app.try_state<AppState>();
  if (!state || !state->store) co_return std::string(kRemoteAccessOff);
  auto settings = state->store->load_settings();
  if (!settings) co_return error_display(settings.error());
  if (!settings->remoteAccess.enabled) co_return std::string(kRemoteAccessOff);
  if (settings->remoteAccess.folders.empty()) co_return std::string("Choose at least one folder to share.");
  std::optional<OrgSessionInfo> session = state->org ? org_session_info(*state->org) : std::nullopt;
  if (!session) co_return std::string("Sign in to your organisation to use remote access.");
  RemoteHostConfig config;
  config.server_url = std::move(session->server_url);
  config.token = std::move(session->token);
  config.folders = std::move(settings->remoteAccess.folders);
  auto data_dir = app.data_dir();
  // Named first: a closure built inside a co_await expression is destroyed twice (g++ 12).
  auto look_up = [data_dir] {
    return std::pair<std::string, std::string>(local_device_name(), remote_machine_id(data_dir));
  };
  auto names = co_await run_blocking(std::move(look_up));
  config.device_name = std::move(names.first);
  config.machine_id = std::move(names.second);
  co_return config;
}

}  // namespace

std::string remote_machine_id(const Result<std::filesystem::path>& data_dir) {
  if (!data_dir) return {};
  const std::filesystem::path file = *data_dir / kMachineIdFile;
  {
    std::ifstream in(file, std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      const std::string whole = text.str();
      const std::string_view id = text::trim_unicode_space(whole);
      if (!id.empty()) return std::string(id);
    }
  }
  std::string id = new_uuid();
  std::error_code ignored;
  std::filesystem::create_directories(*data_dir, ignored);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    (void)!::write(fd, id.data(), id.size());
    ::close(fd);
  }
  return id;
}

std::shared_ptr<RemoteAccessHost> remote_access_host(const App& app) {
  if (auto host = app.try_state<RemoteAccessHost>()) return host;
  app.manage(std::make_shared<RemoteAccessHost>());
  return app.try_state<RemoteAccessHost>();
}

void start_remote_access_task(const App& app) {
  std::shared_ptr<RemoteAccessHost> host = remote_access_host(app);
  if (!host || host->started.exchange(true)) return;
  app.spawn(remote_access_manager(app, std::move(host)));
}

Task<void> remote_access_manager(App app, std::shared_ptr<RemoteAccessHost> host) {
  Running running;
  for (;;) {
    auto decided = co_await wanted(app);
    if (RemoteHostConfig* config = std::get_if<RemoteHostConfig>(&decided)) {
      if (!running.config || *running.config != *config) {
        if (running.config) running.token.cancel();
        running.farewell.emplace(config->server_url, config->token);
        running.config = *config;
        running.token = CancellationToken();
        std::shared_ptr<AppState> state = app.try_state<AppState>();
        std::optional<std::string> ca = state && state->org ? state->org->extra_ca_file() : std::nullopt;
        app.spawn(run_remote_access(app, host, *config, std::move(ca), running.token));
      }
    } else {
      if (running.config) running.token.cancel();
      running.config.reset();
      if (running.farewell) {
        std::shared_ptr<AppState> state = app.try_state<AppState>();
        if (state && state->org) {
          auto farewell =
              say_farewell(state->org->client(), running.farewell->first, running.farewell->second);
          co_await std::move(farewell);
        }
        running.farewell.reset();
      }
      host->status.set(app, RemoteOff{std::get<std::string>(std::move(decided))});
    }
    auto woken = wait_for_wake(host->wake);
    (void)co_await with_timeout(host->pace.pass_wait, std::move(woken));
  }
}

}  // namespace zav::desktop
