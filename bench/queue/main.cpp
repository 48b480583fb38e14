// A queue of many jobs: enqueues N small local upload jobs in batches into a real database, with the
// engine started, and prints the enqueue rate, the time until the first job starts, what the events
// carried, and the process CPU per second while the jobs wait (every slot taken by a job that waits
// on its token; then with free slots held back by the per-server limit, the default settings' case),
// and then the time until one job of another site, queued behind them all, starts.
// usage: bench_queue <work folder> <jobs> <batch>
#include "core/async/runtime.hpp"
#include "core/engine/engine.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/store/store.hpp"
#include "tests/support/site_builder.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <work folder> <jobs> <batch>\n", argv[0]);
    return 2;
  }
  const std::string work = argv[1];
  const std::size_t total = std::stoul(argv[2]), batch = std::stoul(argv[3]);
  Runtime runtime;
  auto store = Store::open_file(work + "/zav-courier.db");
  if (!store) fail_with("store", store.error());
  const Profile site = test::new_site("local-site").name("This computer").host("localhost");
  if (auto s = (*store)->save_profile(site, 0); !s) fail_with("site", s.error());
  Profile other = site;
  other.id = "other-site";
  other.name = "Another site";
  if (auto s = (*store)->save_profile(other, 0); !s) fail_with("site", s.error());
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
