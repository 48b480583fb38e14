// The watch bench's driver: one watched folder (restart_watchers, as the program starts it) over a
// store and an engine whose scheduler is not started, so the uploads it queues stay queued. A child
// process writes ZAV_BENCH_FILES new files (default 10,000) into the folder; the figures are the
// time from the last file written to the last upload queued, and this process's CPU time from the
// first file to the last upload. Prints "files <n> latency <s> cpu <s> quiet <s>".
//   bench_watch <work folder>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/async/runtime.hpp"
#include "core/engine/engine.hpp"
#include "core/secrets/memory_secret_store.hpp"
#include "core/store/store.hpp"
#include "desktop/app/app.hpp"
#include "desktop/app_state.hpp"
#include "desktop/background.hpp"
#include "desktop/shared_states.hpp"
#include "desktop/watch/auto_upload.hpp"
#include "tests/support/command_state.hpp"

extern char** environ;

namespace {

using namespace zav;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path work = argv[1];
  const long files = std::getenv("ZAV_BENCH_FILES") ? std::atol(std::getenv("ZAV_BENCH_FILES")) : 10000;
  const std::filesystem::path folder = work / "watched";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(work / "store");

  Runtime runtime(2, 2);
  auto store = Store::open(work / "store");
  if (!store) return 1;
  auto state = std::make_shared<desktop::AppState>();
  test::fill_command_state(*state, *store, std::make_shared<MemorySecretStore>());
  EngineOptions options;
  options.store = state->store;
  options.connector = std::make_shared<test::NoSiteConnector>();
  state->engine = Engine::make(std::move(options));
  desktop::App app(desktop::AppParts{runtime.executor(), nullptr, {}, nullptr, {}, {}});
  app.manage(state);
  auto watchers = std::make_shared<desktop::Watchers>();
  app.manage(watchers);
  Settings settings;
  settings.watches = {WatchRule{"w", folder.string(), "site", "/up", true, {}}};
  if (!state->store->save_settings(settings)) return 1;
  desktop::restart_watchers(app);

  const double cpu0 = cpu_seconds();
  const std::string script =
      "import os, sys\nd, n = sys.argv[1], int(sys.argv[2])\nfor i in range(n):\n"
      "    with open(os.path.join(d, 'f%05d.txt' % i), 'w') as f: f.write('x' * 100)\n";
  std::string count = std::to_string(files);
  std::string dir = folder.string();
  char* child_argv[] = {const_cast<char*>("python3"),
                        const_cast<char*>("-c"),
                        const_cast<char*>(script.c_str()),
                        dir.data(),
                        count.data(),
                        nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, child_argv, environ) != 0) return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  const auto written = Clock::now();
  std::size_t queued = 0;
  while (Clock::now() - written < std::chrono::seconds(60)) {
    queued = state->store->list_jobs().value_or(std::vector<TransferJob>{}).size();
    if (queued >= static_cast<std::size_t>(files)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double latency = std::chrono::duration<double>(Clock::now() - written).count();
  const double cpu = cpu_seconds() - cpu0;
  {
    std::lock_guard lock(watchers->mutex);
    watchers->active.clear();
  }
  state->engine->shutdown();
  if (queued != static_cast<std::size_t>(files)) {
    std::fprintf(stderr, "bench_watch: %zu of %ld queued\n", queued, files);
    return 1;
  }
  std::printf("files %zu latency %.3f cpu %.3f quiet %.3f\n", queued, latency, cpu,
              std::chrono::duration<double>(desktop::kAutoUploadQuiet).count());
  return 0;
}
