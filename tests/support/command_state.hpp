// The command table's state over a real store and a credential store of the caller's: the
// secrets lookup, and a connector with this build's backends that reads sites, secrets and known
// hosts from them (no prompter, no organisation hooks), and an engine connector that refuses every
// site. Used by the command tests and the command benches. Header only: it names the desktop code, which the
// support library does not link.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/connector/app_sources.hpp"
#include "core/connector/backend_factories.hpp"
#include "core/connector/connector.hpp"
#include "core/engine/site_connector.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/registry.hpp"

namespace zav::test {

// The engine's connector for commands that never run a job: it refuses every site.
class NoSiteConnector final : public SiteConnector {
 public:
  Task<Result<RemoteFsPtr>> connect(std::string site_id, Prompting) override {
    co_return fail(CoreError::not_found("profile " + site_id));
  }
};

inline void fill_command_state(desktop::AppState& state, std::shared_ptr<Store> store,
                               std::shared_ptr<SecretStore> keyring) {
  state.store = std::move(store);
  state.secrets = std::make_shared<Secrets>(std::move(keyring));
  state.connector = Connector::create({store_site_source(state.store), secrets_lookup(state.secrets), nullptr,
                                       nullptr, builtin_backend_factories(), store_known_hosts(state.store)});
}

// Dispatches a request from the window "main" and waits for its reply (at most 30 s).
inline webview::Reply call_command(desktop::CommandRegistry& registry, std::string command,
                                   std::string args) {
  std::promise<webview::Reply> promise;
  auto future = promise.get_future();
  webview::CommandRequest request{
      "main", std::move(command), std::move(args),
      webview::Responder([&promise](webview::Reply r) { promise.set_value(std::move(r)); })};
  EXPECT_TRUE(registry.dispatch(request));
  EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return future.get();
}

}  // namespace zav::test
