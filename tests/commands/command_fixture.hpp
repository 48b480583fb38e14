// The program's command table over a real store in a folder of its own and secrets over an
// in-memory credential store: commands are called as the page calls them (dispatch, answer text or
// error object) and their effects read back from the store and the secrets.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/async/runtime.hpp"
#include "core/secrets/memory_secret_store.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"
#include "desktop/app/app.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/registry.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() {
    auto opened = Store::open(dir_.path());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().debug());
    state_->store = *opened;
    state_->secrets = std::make_shared<Secrets>(keyring_);
    app_.manage(state_);
    desktop::register_commands(registry_);
  }

  // The reply as the page gets it: ok and the JSON text (an answer, a CommandError or a plain text).
  webview::Reply call(std::string command, std::string args = "{}") {
    std::promise<webview::Reply> promise;
    auto future = promise.get_future();
    webview::CommandRequest request{
        "main", std::move(command), std::move(args),
        webview::Responder([&promise](webview::Reply r) { promise.set_value(std::move(r)); })};
    EXPECT_TRUE(registry_.dispatch(request));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
  }

  TempDir dir_;
  Runtime runtime_{2, 1};
  desktop::App app_{desktop::AppParts{}};
  std::shared_ptr<MemorySecretStore> keyring_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<desktop::AppState> state_ = std::make_shared<desktop::AppState>();
  desktop::CommandRegistry registry_{runtime_.executor(), app_};
};

}  // namespace zav::test
