// A queue of many jobs: enqueues N small local upload jobs in batches into a real database, with the
// engine started, and prints the enqueue rate, the time until the first job starts, what the events
// carried, and the process CPU per second while the jobs wait (every slot taken by a job that waits
// on its token; then with free slots held back by the per-server limit, the default settings' case),
// and then the time until one job of another site, queued behind them all, starts.
// usage: bench_queue <work folder> <jobs> <batch>
//        bench_queue <work folder> small <files>: a folder of 4 KiB files uploaded from this
//        computer to this computer through the engine (the real transfer step), three rounds: the
//        median jobs per second and the process CPU per job.
#include "core/async/runtime.hpp"
#include "core/engine/engine.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/store/store.hpp"
#include "tests/support/site_builder.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace zav;
using Clock = std::chrono::steady_clock;

class LocalSites final : public SiteConnector {
 public:
  Task<Result<RemoteFsPtr>> connect(std::string, Prompting) override {
    co_return RemoteFsPtr(LocalFs::make());
  }
};

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Process CPU per second of wall time over `window`, while nothing but the engine runs.
double cpu_per_second(std::chrono::seconds window) {
  const double c0 = cpu_seconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(window);
  return (cpu_seconds() - c0) / std::chrono::duration<double>(Clock::now() - t0).count();
}

void fail_with(const char* what, const CoreError& e) {
  std::fprintf(stderr, "%s: %s\n", what, e.message().c_str());
  std::exit(1);
}

// A saved site; the connector serves every site from this computer's disk.
Profile save_site(Store& store, const std::string& id, const std::string& name) {
  const Profile p = test::new_site(id).name(name).host("localhost");
  if (auto s = store.save_profile(p, 0); !s) fail_with("site", s.error());
  return p;
}

// Median seconds and CPU seconds of three rounds of one folder job of `files` small files.
int run_small(const std::string& work, std::size_t files) {
  namespace fs = std::filesystem;
  fs::remove_all(work);
  fs::create_directories(work + "/src");
  const std::string block(4096, 'x');
  for (std::size_t i = 0; i < files; ++i) {
    std::FILE* f = std::fopen((work + "/src/f" + std::to_string(i)).c_str(), "wb");
    if (!f || std::fwrite(block.data(), 1, block.size(), f) != block.size()) return 1;
    std::fclose(f);
  }
  Runtime runtime;
  std::vector<double> walls, cpus;
  for (int round = 0; round < 3; ++round) {
    const std::string data = work + "/data" + std::to_string(round);
    const std::string dest = work + "/dst" + std::to_string(round);
    auto store = Store::open_file(data + ".db");
    if (!store) fail_with("store", store.error());
    const Profile site = save_site(**store, "local-site", "This computer");
    EngineOptions o;
    o.store = *store;
    o.connector = std::make_shared<LocalSites>();
    o.local = LocalFs::make();
    o.event_capacity = 1 << 16;  // room for every event of the run: none is missed
    auto engine = Engine::make(o);
    auto events = engine->subscribe();
    if (auto s = engine->start(runtime.executor()); !s) fail_with("start", s.error());
    NewTransfer folder;
    folder.direction = Direction::Upload;
    folder.profile_id = site.id;
    folder.local_path = work + "/src";
    folder.remote_path = dest;
    folder.is_dir = true;
    const std::vector<NewTransfer> list{folder};
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    if (auto r = engine->enqueue(list); !r) fail_with("enqueue", r.error());
    // Every finished child shows as a job_updated event; the store is read only at the end.
    std::size_t finished = 0;
    while (finished < files) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (auto e = events.try_recv(); !e.is_empty() && !e.is_closed(); e = events.try_recv()) {
        if (e.is_lagged()) fail_with("events", CoreError::invalid("the event channel fell behind"));
        if (auto* u = std::get_if<JobUpdated>(&e.value());
            u && !u->job.is_dir && u->job.state == JobState::Completed)
          ++finished;
        else if (u && !u->job.is_dir &&
                 (u->job.state == JobState::Failed || u->job.state == JobState::Conflict))
          fail_with("job", CoreError::transfer(u->job.error.value_or("failed")));
      }
    }
    walls.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    cpus.push_back(cpu_seconds() - c0);
    engine->shutdown();
    while (engine->scheduler_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  std::printf("small local jobs %zu x 4 KiB, median of 3: %.3f s (%.0f jobs/s), cpu %.3f ms per job\n", files,
              walls[1], files / walls[1], cpus[1] * 1000 / files);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[2]) == "small") return run_small(argv[1], std::stoul(argv[3]));
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <work folder> <jobs> <batch>\n", argv[0]);
    return 2;
  }
  const std::string work = argv[1];
  const std::size_t total = std::stoul(argv[2]), batch = std::stoul(argv[3]);
  Runtime runtime;
  auto store = Store::open_file(work + "/zav-courier.db");
  if (!store) fail_with("store", store.error());
  const Profile site = save_site(**store, "local-site", "This computer");
  const Profile other = save_site(**store, "other-site", "Another site");
  if (auto s = (*store)->update_settings([](Settings& s) {
        s.maxConcurrent = 10;
        s.maxPerServer = 10;
        return Status{};
      });
      !s)
    fail_with("settings", s.error());

  std::atomic<std::int64_t> first_start_ns{0}, other_start_ns{0};
  const auto t0 = Clock::now();
  EngineOptions o;
  o.store = *store;
  o.connector = std::make_shared<LocalSites>();
  o.local = LocalFs::make();
  // Each job takes its slot and keeps it until the engine stops: the rest of the queue waits.
  o.file_body = [&](std::shared_ptr<Engine>, TransferJob job, RemoteFsPtr, RemoteFsPtr,
                    CancellationToken token) -> Task<Result<StepOutcome>> {
    std::int64_t none = 0;
    first_start_ns.compare_exchange_strong(none, (Clock::now() - t0).count());
    if (job.profile_id == "other-site") other_start_ns = (Clock::now() - t0).count();
    ErrorCode ec;
    co_await token.cancelled(asio::redirect_error(asio::use_awaitable, ec));
    co_return fail(CoreError::cancelled());
  };
  auto engine = Engine::make(o);
  auto events = engine->subscribe();
  if (auto s = engine->start(runtime.executor()); !s) fail_with("start", s.error());

  std::vector<NewTransfer> requests;
  for (std::size_t i = 0; i < total; ++i) {
    NewTransfer r;
    r.direction = Direction::Upload;
    r.profile_id = site.id;
    r.local_path = work + "/src/f" + std::to_string(i);
    r.remote_path = work + "/dst/f" + std::to_string(i);
    r.size = 4096;
    requests.push_back(std::move(r));
  }
  const auto e0 = Clock::now();
  for (std::size_t at = 0; at < total; at += batch) {
    std::vector<NewTransfer> part(requests.begin() + at, requests.begin() + std::min(total, at + batch));
    if (auto r = engine->enqueue(part); !r) fail_with("enqueue", r.error());
  }
  const double enqueue_s = std::chrono::duration<double>(Clock::now() - e0).count();
  while (engine->running_count() < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::size_t added_events = 0, largest = 0, lagged = 0;
  for (auto e = events.try_recv(); !e.is_empty() && !e.is_closed(); e = events.try_recv()) {
    if (e.is_lagged()) {
      lagged += e.missed();
      continue;
    }
    if (auto* a = std::get_if<JobsAdded>(&e.value())) {
      ++added_events;
      largest = std::max(largest, a->jobs.size());
    }
  }

  const double cpu_full = cpu_per_second(std::chrono::seconds(5));
  // Free slots, but every queued job is of the one busy site: the per-server limit holds them back.
  if (auto s = (*store)->update_settings([](Settings& s) {
        s.maxConcurrent = 20;
        s.maxPerServer = 10;
        return Status{};
      });
      !s)
    fail_with("settings", s.error());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double cpu_held = cpu_per_second(std::chrono::seconds(10));

  // Fairness: one job of another site, queued behind every held-back job, must start at once.
  NewTransfer lone;
  lone.direction = Direction::Upload;
  lone.profile_id = other.id;
  lone.local_path = work + "/src/other";
  lone.remote_path = work + "/dst/other";
  lone.size = 4096;
  const std::vector<NewTransfer> lone_list{lone};
  const auto queued_at = (Clock::now() - t0).count();
  if (auto r = engine->enqueue(lone_list); !r) fail_with("enqueue", r.error());
  const auto give_up = Clock::now() + std::chrono::seconds(15);
  while (other_start_ns.load() == 0 && Clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const std::int64_t other_ns = other_start_ns.load();
  engine->shutdown();
  while (engine->running_count() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::printf("jobs %zu in batches of %zu\n", total, batch);
  std::printf("enqueue %.0f jobs/s (%.3f s)\n", total / enqueue_s, enqueue_s);
  std::printf("first job started after %.1f ms\n", first_start_ns.load() / 1e6);
  std::printf("jobs_added events %zu, largest %zu jobs, lagged %zu\n", added_events, largest, lagged);
  std::printf("cpu while waiting, every slot taken %.4f s/s\n", cpu_full);
  std::printf("cpu while waiting, held back by the per-server limit %.4f s/s\n", cpu_held);
  if (other_ns == 0)
    std::printf("another site's job behind them: not started within 15 s\n");
  else
    std::printf("another site's job behind them started after %.1f ms\n", (other_ns - queued_at) / 1e6);
  return 0;
}
