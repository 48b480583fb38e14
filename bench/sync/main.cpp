// bench_sync: one comparison, or one comparison and the synchronisation it proposes, of a folder of
// this computer against a folder on an SFTP site, through the command table as the dialog calls it
// (compare_folders, then sync_folders with the items that do something), with the transfer engine
// running and the run waiting until every queued copy has ended. Prints the wall time in seconds
// and the number of differences found. Driven by bench/sync/run.
//   bench_sync compare|sync --host H --port P --user U --key FILE --fingerprint SHA256:…
//              --local DIR --remote DIR --data DIR
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "bench/command_harness.hpp"
#include "core/connector/app_sources.hpp"
#include "core/connector/backend_factories.hpp"
#include "core/engine/connector_for_jobs.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/json/escape.hpp"
#include "core/json/json.hpp"
#include "core/net/ssh/host_key.hpp"
#include "core/store/store.hpp"
#include "core/sync/diff_item.hpp"
#include "tests/support/site_builder.hpp"

namespace {

using namespace zav;

std::map<std::string, std::string> read_options(int argc, char** argv) {
  std::map<std::string, std::string> o;
  for (int i = 2; i + 1 < argc; i += 2)
    o[std::string(argv[i]).substr(2)] = argv[i + 1];
  for (const char* k : {"host", "port", "user", "key", "fingerprint", "local", "remote", "data"})
    if (!o.contains(k)) bench::stop(fmt::format("missing --{}", k));
  return o;
}

bool all_ended(Store& store) {
  auto jobs = store.list_jobs();
  if (!jobs) bench::stop("list_jobs: " + jobs.error().message());
  for (const auto& j : *jobs) {
    if (j.state == JobState::Failed || j.state == JobState::Cancelled || j.state == JobState::Conflict)
      bench::stop("a copy ended " + std::string(to_text(j.state)) + ": " + j.error.value_or(""));
    if (j.state != JobState::Completed) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) bench::stop("usage: bench_sync compare|sync --host … (see the header)");
  const std::string mode = argv[1];
  auto o = read_options(argc, argv);
  const auto port = static_cast<std::uint16_t>(std::stoi(o["port"]));

  bench::CommandHarness harness(o["data"]);
  auto& state = harness.state();
  auto& store = *state.store;
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  const Profile site = test::new_site("bench").name("bench").host(o["host"]).port(port).user(o["user"]).auth(
      AuthMode::key_file(o["key"]));
  if (!store.save_profile(site, now) ||
      !store.trust_host_key(
          KnownHost{ssh::known_host_key(o["host"]), port, "ssh-ed25519", o["fingerprint"], now}))
    bench::stop("cannot save the site");

  if (mode == "sync") {
    ConnectorParts parts;
    parts.sites = store_site_source(state.store);
    parts.secrets = secrets_lookup(state.secrets);
    parts.factories = builtin_backend_factories();
    parts.host_keys = store_known_hosts(state.store);
    EngineOptions options;
    options.store = state.store;
    options.connector = site_connector_for_jobs(parts);
    options.local = LocalFs::make();
    state.engine = Engine::make(std::move(options));
    if (!state.engine->start(harness.executor())) bench::stop("the engine did not start");
  }

  const std::string sides =
      fmt::format(R"("left":{{"profile_id":null,"path":{}}},"right":{{"profile_id":"bench","path":{}}})",
                  json::quoted(o["local"]), json::quoted(o["remote"]));
  const std::string by = mode == "compare" ? "size" : "size_time";
  const auto t0 = bench::Clock::now();
  const auto compared = harness.call(
      "compare_folders",
      fmt::format(
          R"({{{},"options":{{"compare_by":"{}","tolerance_secs":2}},"mode":"left_to_right","deleteExtra":false}})",
          sides, by));
  auto items = json::read<std::vector<DiffItem>>(compared.json);
  if (!items) bench::stop("unreadable comparison");
  std::vector<DiffItem> todo;
  std::size_t differences = 0;
  for (auto& i : *items) {
    if (i.status != DiffStatus::Same) ++differences;
    if (i.action != SyncAction::Skip) todo.push_back(std::move(i));
  }
  if (mode == "sync") {
    harness.call("sync_folders", fmt::format(R"({{{},"items":{}}})", sides, json::write(todo)));
    while (!all_ended(store))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("%.3f %zu\n", bench::seconds_since(t0), differences);
  return 0;
}
