// The organisation tests' peer and program side: our fake organisation server
// (tests/support/fake_org_server.py) over TLS from a test CA, started once per binary on a free
// port and reset before each test; and a fixture holding what the program builds at start (store,
// secrets over an in-memory credential store, an organisation state trusting the test CA, the
// command table, an application handle whose events are recorded), so that "a restart" is a second
// fixture state over the same folder and credential store.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/async/block_on.hpp"
#include "core/async/runtime.hpp"
#include "core/engine/engine.hpp"
#include "core/json/json.hpp"
#include "core/secrets/memory_secret_store.hpp"
#include "core/store/store.hpp"
#include "desktop/app/app.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/registry.hpp"
#include "desktop/org/org_session.hpp"
#include "desktop/org/org_state.hpp"
#include "tests/org/manual_clock.hpp"
#include "tests/support/command_state.hpp"
#include "tests/support/server_process.hpp"
#include "tests/support/test_ca.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {

inline constexpr std::string_view kOrgToken = "tok-4f1c9a7e2b8d";

inline Task<Result<std::string>> send_text(std::shared_ptr<HttpClient> client, HttpRequest request) {
  ZAV_CO_TRY(HttpResponse reply, co_await client->send(std::move(request)));
  co_return co_await reply.read_text(64u * 1024 * 1024);
}

struct FakeOrg {
  TempDir dir;
  std::uint16_t port = 0;
  std::unique_ptr<TestCa> ca;
  std::unique_ptr<ServerProcess> process;
  Runtime runtime{1, 1};
  std::shared_ptr<HttpClient> client;

  FakeOrg() {
    port = free_port();
    ca = std::make_unique<TestCa>(dir.path());
    const ServerCert cert = ca->issue("org", {"127.0.0.1", "localhost"});
    std::filesystem::create_directories(dir.path() / "machines");
    process = std::make_unique<ServerProcess>(
        std::vector<std::string>{"/usr/bin/python3", std::string(ZAV_SOURCE_DIR) + "/tests/support/fake_org_server.py",
                                 std::to_string(port), (dir.path() / "machines").string(),
                                 std::string(kOrgToken), cert.cert.string(), cert.key.string()},
        dir.path() / "server.out");
    process->wait_for_port(port);
    HttpClientOptions options;
    options.extra_ca_file = ca->cert().string();
    options.total_timeout = std::chrono::seconds(10);
    client = HttpClient::create(runtime.executor(), options).value();
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port); }

  // A control request to the fake; its answer parsed.
  json::Value control(const std::string& method, const std::string& what, const std::string& body = "") {
    HttpRequest request;
    request.method = method;
    request.url = url() + "/_fake/" + what;
    if (!body.empty()) request.body = body;
    auto text = block_on(runtime.executor(), send_text(client, std::move(request)));
    if (!text) throw std::runtime_error(text.error().message());
    auto parsed = json::parse(*text);
    return parsed ? *parsed : json::Value();
  }
  void reset() { control("POST", "reset"); }
  void script(const std::string& json_text) { control("POST", "script", json_text); }
  void state(const std::string& json_text) { control("POST", "state", json_text); }
  // Every /api/v1 request so far.
  std::vector<json::Value> requests() { return control("GET", "requests").items(); }
  // The paths of the requests so far, "METHOD path".
  std::vector<std::string> request_lines() {
    std::vector<std::string> out;
    for (const json::Value& r : requests())
      out.push_back(r.find("method")->as_string() + " " + r.find("path")->as_string());
    return out;
  }
};

inline FakeOrg& fake_org() {
  static FakeOrg server;
  return server;
}

// Records every event the program sends.
class RecordingSink final : public desktop::EventSink {
 public:
  void deliver(std::string_view, std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload);
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// One run of the program's organisation side over a data folder and a credential store; its
// organisation clock is a ManualClock.
struct OrgRun {
  Runtime& runtime;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  desktop::App app;
  std::shared_ptr<desktop::AppState> state = std::make_shared<desktop::AppState>();
  desktop::CommandRegistry registry;
  // The session tasks' time stands still until a test moves it.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

  OrgRun(Runtime& rt, const std::filesystem::path& dir, std::shared_ptr<MemorySecretStore> keyring)
      : runtime(rt), app(parts(rt, dir, sink)), registry(rt.executor(), app) {
    fill_command_state(*state, Store::open(dir).value(), std::move(keyring));
    state->org = desktop::OrgState::create(rt.executor(), fake_org().ca->cert().string()).value();
    state->org->set_clock(clock);
    app.manage(state);
    // As the program's set-up does before anything else runs.
    state->org->set_app(app);
    state->org->set_activity_file(dir / desktop::kActivityFileName);
    desktop::register_commands(registry);
  }
  ~OrgRun() {
    state->org->replace_tasks(std::nullopt);
    if (state->engine) {
      state->engine->shutdown();
      // Running jobs write their last state; give them the moment they need before the store goes.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while ((state->engine->running_count() != 0 || state->engine->scheduler_running()) &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  static desktop::AppParts parts(Runtime& rt, std::filesystem::path dir,
                                 std::shared_ptr<RecordingSink> sink) {
    desktop::AppParts p;
    p.executor = rt.executor();
    p.events = std::move(sink);
    p.paths.data_dir = [dir]() -> Result<std::filesystem::path> { return dir; };
    return p;
  }

  desktop::OrgState& org() { return *state->org; }

  webview::Reply call(std::string command, std::string args = "{}") {
    return call_command(registry, std::move(command), std::move(args));
  }

  // The start-up restore, run to its end.
  void restore() {
    auto org = state->org;
    auto store = state->store;
    auto secrets = state->secrets;
    org->set_app(app);
    block_on(runtime.executor(), desktop::restore_org_session_task(app, org, store, secrets));
  }
};

class OrgFixture : public ::testing::Test {
 protected:
  OrgFixture() { fake_org().reset(); }
  ~OrgFixture() override {
    run_.reset();
    runtime_.stop();
  }

  OrgRun& run() { return *run_; }
  // A new run over the same folder and credential store (the old one ended first).
  OrgRun& restart() {
    run_.reset();
    run_ = std::make_unique<OrgRun>(runtime_, dir_.path(), keyring_);
    return *run_;
  }

  // Server set and signed in with the test identity.
  void sign_in() {
    ASSERT_TRUE(run().call("org_set_server", R"({"url":")" + fake_org().url() + R"("})").ok);
    auto r = run().call("org_test_sign_in", R"({"trellumId":"t-1"})");
    ASSERT_TRUE(r.ok) << r.json;
  }

  // Waits up to `limit` for `done`.
  template <class F>
  static bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  TempDir dir_;
  Runtime runtime_{2, 1};
  std::shared_ptr<MemorySecretStore> keyring_ = std::make_shared<MemorySecretStore>();
  std::unique_ptr<OrgRun> run_ = std::make_unique<OrgRun>(runtime_, dir_.path(), keyring_);
};

}  // namespace zav::test
