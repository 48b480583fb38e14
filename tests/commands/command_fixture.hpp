// The program's command table over a real store in a folder of its own and secrets over an
// in-memory credential store: commands are called as the page calls them (dispatch, answer text or
// error object) and their effects read back from the store and the secrets. The connector has this
// build's backends; `sftp_site` saves a site on the binary's one sshd (started on first use) whose
// host key is trusted. `use_engine` adds a transfer engine over the same store whose scheduler is
// not running (its connector knows no site), so queue commands find rows where the test put them;
// `events` collects what it announced.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/async/runtime.hpp"
#include "core/connector/app_sources.hpp"
#include "core/connector/backend_factories.hpp"
#include "core/connector/connector.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/site_connector.hpp"
#include "core/secrets/memory_secret_store.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"
#include "desktop/app/app.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/registry.hpp"
#include "tests/shell/recording_events.hpp"
#include "tests/support/command_state.hpp"
#include "tests/support/site_builder.hpp"
#include "tests/support/sshd_server.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {

// A file of this machine with that text, its folders made first.
inline void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}
// The whole text of a file ("" when it cannot be read).
inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CommandFixture : public ::testing::Test {
 protected:
  // With `live_app`, the handle starts tasks on the fixture's runtime and records its events in `sent_`.
  explicit CommandFixture(bool live_app = false)
      : app_(live_app ? desktop::AppParts{runtime_.executor(), sent_, {}, nullptr, {}, {}}
                      : desktop::AppParts{}) {
    auto opened = Store::open(dir_.path());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().debug());
    fill_command_state(*state_, opened.value_or(nullptr), keyring_);
    app_.manage(state_);
    desktop::register_commands(registry_);
  }

  // The reply as the page gets it: ok and the JSON text (an answer, a CommandError or a plain text).
  webview::Reply call(std::string command, std::string args = "{}") {
    return call_command(registry_, std::move(command), std::move(args));
  }

  static const SshdServer& sshd() {
    static SshdServer server([] {
      SshdOptions o;
      o.host_keys = {"ed25519"};
      return o;
    }());
    return server;
  }

  // A saved SFTP site on the sshd, password login with the password in the credential store unless
  // told otherwise; the server's key is trusted.
  Profile sftp_site(std::string id, bool store_password = true) {
    Profile p = test::new_site(std::move(id)).host("127.0.0.1").port(sshd().port()).user("root");
    EXPECT_TRUE(state_->store->save_profile(p, 1));
    EXPECT_TRUE(state_->store->trust_host_key(
        {"127.0.0.1", sshd().port(), "ssh-ed25519", sshd().fingerprint("ssh-ed25519"), 1}));
    if (store_password) {
      EXPECT_TRUE(keyring_->set(profile_secret_key(p.id), kSshPassword));
    }
    return p;
  }

  // connect on a saved site; the new session's id ("" when it failed).
  std::string open_session(const std::string& site_id) {
    auto r = call("connect", R"({"profileId":")" + site_id + R"(","remember":false})");
    EXPECT_TRUE(r.ok) << r.json;
    auto at = r.json.find(R"("session_id":")");
    return at == std::string::npos ? "" : r.json.substr(at + 14, 36);
  }

  // Builds the engine (not started) into the command state and subscribes to its events.
  Engine& use_engine() {
    EngineOptions options;
    options.store = state_->store;
    options.connector = std::make_shared<NoSiteConnector>();
    state_->engine = Engine::make(std::move(options));
    events_.emplace(state_->engine->subscribe());
    return *state_->engine;
  }

  // The events sent since the last call, as the page receives them.
  std::vector<EngineEvent> events() {
    std::vector<EngineEvent> out;
    while (events_) {
      auto e = events_->try_recv();
      if (!e.is_value()) break;
      out.push_back(std::move(e).value());
    }
    return out;
  }

  ~CommandFixture() override {
    if (state_->engine) state_->engine->shutdown();
  }

  TempDir dir_;
  Runtime runtime_{2, 1};
  std::shared_ptr<RecordingEvents> sent_ = std::make_shared<RecordingEvents>();
  desktop::App app_;
  std::shared_ptr<MemorySecretStore> keyring_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<desktop::AppState> state_ = std::make_shared<desktop::AppState>();
  desktop::CommandRegistry registry_{runtime_.executor(), app_};
  std::optional<BroadcastReceiver<EngineEvent>> events_;
};

}  // namespace zav::test
