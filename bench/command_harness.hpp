// The program's command table for benchmarks, without a window or the page: a real store in a
// folder of the caller's, secrets in memory, this build's backends, and `call`, which dispatches a
// command as the page sends it and waits for its answer. `use_engine` adds a transfer engine over
// the same store (its scheduler not started, so queued rows stay where the bench put them). Also the
// figures every command bench prints: wall time and peak memory.
// Threads: build and call from one thread; commands run on the harness's runtime.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/async/runtime.hpp"
#include "core/engine/engine.hpp"
#include "core/secrets/memory_secret_store.hpp"
#include "desktop/app/app.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/registry.hpp"
#include "tests/support/command_state.hpp"
#include "tests/support/site_builder.hpp"

extern char** environ;

namespace zav::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

[[noreturn]] inline void stop(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(1);
}

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in KiB.
inline long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0)
      return std::strtol(line.c_str() + std::char_traits<char>::length(key), nullptr, 10);
  return 0;
}

// Peak memory of one step of ours: the high-water mark is set back to the current size first, so
// each step shows what it alone added on top of what the process held before it.
class PeakGrowth {
 public:
  PeakGrowth() {
    std::ofstream("/proc/self/clear_refs") << "5";
    base_ = status_kib("VmRSS:");
  }
  double mib() const { return std::max(0L, status_kib("VmHWM:") - base_) / 1024.0; }

 private:
  long base_ = 0;
};

// Runs `sh -c command`, waits, and answers its wall time; `peak_mib` gets the child's peak
// resident memory. A command that fails stops the bench.
inline double run_timed(const std::string& command, double* peak_mib = nullptr) {
  const std::string line = "exec " + command;
  const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    stop("cannot start: " + command);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    stop("failed: " + command);
  const double took = seconds_since(t0);
  if (peak_mib) *peak_mib = usage.ru_maxrss / 1024.0;
  return took;
}

// A saved SFTP site with a password login (the password, if any, is the caller's to store).
inline Profile sftp_site(std::string id, std::string host, std::uint16_t port, std::string user) {
  std::string name = id;
  return test::new_site(std::move(id))
      .name(std::move(name))
      .host(std::move(host))
      .port(port)
      .user(std::move(user));
}

class CommandHarness {
 public:
  explicit CommandHarness(const std::filesystem::path& dir) {
    auto opened = Store::open(dir);
    if (!opened) stop("store: " + opened.error().message());
    test::fill_command_state(*state_, *opened, keyring_);
    app_.manage(state_);
    desktop::register_commands(registry_);
  }
  ~CommandHarness() {
    if (state_->engine) state_->engine->shutdown();
  }

  desktop::AppState& state() { return *state_; }
  MemorySecretStore& keyring() { return *keyring_; }
  asio::any_io_executor executor() { return runtime_.executor(); }

  Engine& use_engine() {
    EngineOptions options;
    options.store = state_->store;
    options.connector = std::make_shared<test::NoSiteConnector>();
    state_->engine = Engine::make(std::move(options));
    return *state_->engine;
  }

  // The answer as the page gets it; a refused command stops the bench.
  webview::Reply call(std::string command, std::string args = "{}") {
    std::promise<webview::Reply> promise;
    auto answered = promise.get_future();
    webview::CommandRequest request{
        "main", command, std::move(args),
        webview::Responder([&promise](webview::Reply r) { promise.set_value(std::move(r)); })};
    if (!registry_.dispatch(request)) stop("no command " + command);
    webview::Reply reply = answered.get();
    if (!reply.ok) stop(command + ": " + reply.json);
    return reply;
  }

 private:
  Runtime runtime_{4, 2};
  desktop::App app_{desktop::AppParts{}};
  std::shared_ptr<MemorySecretStore> keyring_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<desktop::AppState> state_ = std::make_shared<desktop::AppState>();
  desktop::CommandRegistry registry_{runtime_.executor(), app_};
};

}  // namespace zav::bench
