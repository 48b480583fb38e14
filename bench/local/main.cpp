// bench_local: files from this computer's disk to this computer's disk through the engine (store
// on disk, queue, scheduler, runner, folder expansion, transfer step with staging, progress and
// rename; the LocalFs on both sides), against `cp` in the same run: one 1 GiB file and a folder of
// 2,000 files of 4 KiB. Then the bandwidth limiter's rate over 10 s (on the transfer step with
// buckets of its own) and the progress reporter's CPU cost. Prints figures and ends with
// "ratio <x>": the smaller of (our throughput / cp's) over the two copy cases, cp followed by
// `sync` of its files since the engine's finished files are durable too (cp alone is printed).
// Every figure is the median of three rounds; the small-file case also prints the engine's CPU time
// per job.
//
// Usage: bench_local <work folder> [big file MiB, default 1024] [small files, default 2000]
#include "bench/local/engine_run.hpp"
#include "core/async/block_on.hpp"
#include "core/async/cancel.hpp"
#include "core/async/runtime.hpp"
#include "core/async/timeout.hpp"
#include "core/engine/progress.hpp"
#include "core/engine/transfer_step.hpp"
#include "core/fs/local/local_fs.hpp"
#include "tests/support/fake_step_host.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <fmt/format.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace zav;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Incompressible content, cheaply (xorshift), in blocks of at most 1 MiB.
void write_file(const fs::path& p, std::uint64_t size, std::uint64_t& seed) {
  std::ofstream out(p, std::ios::binary);
  std::vector<std::uint64_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1 << 20) + 7) / 8);
  while (size > 0) {
    const std::uint64_t n = std::min<std::uint64_t>(size, block.size() * 8);
    for (auto& w : block) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      w = seed;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    size -= n;
  }
}

int run(const char* tool, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool));
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, tool, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TransferJob upload_job(std::string id, std::string from, std::string to) {
  TransferJob j;
  j.id = std::move(id);
  j.profile_id = "disk";
  j.direction = Direction::Upload;
  j.local_path = std::move(from);
  j.remote_path = std::move(to);
  j.state = JobState::Preparing;
  j.conflict_policy = ConflictPolicy::Overwrite;
  return j;
}

NewTransfer upload_request(std::string from, std::string to, bool folder) {
  NewTransfer r;
  r.direction = Direction::Upload;
  r.profile_id = "disk";
  r.local_path = std::move(from);
  r.remote_path = std::move(to);
  r.is_dir = folder;
  return r;
}

int failed(const CoreError& e) {
  std::fprintf(stderr, "transfer failed: %s\n", e.message().c_str());
  return 1;
}

// One step on its own host (the limiter cases, which set the buckets themselves).
Task<Result<StepOutcome>> one_step(std::shared_ptr<test::FakeStepHost> host, TransferJob job,
                                   RemoteFsPtr disk, CancellationToken cancel) {
  RemoteFsPtr dest = job.direction == Direction::Copy ? disk : nullptr;
  co_return co_await transfer_step(*host, std::move(job), std::move(disk), std::move(dest),
                                   std::move(cancel));
}

std::uint64_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Runs `jobs` at once with one shared pair of limiters for `seconds` after a one-second start,
// answers each job's bytes per second over that time (measured on the staged files), then
// cancels them.
std::vector<double> limited_rates(Runtime& rt, const std::vector<TransferJob>& jobs, RemoteFsPtr disk,
                                  std::shared_ptr<Limiters> limiters, int seconds) {
  CancellationToken cancel;
  std::vector<std::future<Result<StepOutcome>>> running;
  std::vector<std::shared_ptr<test::FakeStepHost>> hosts;
  for (const auto& j : jobs) {
    hosts.push_back(std::make_shared<test::FakeStepHost>(j, disk, limiters));
    running.push_back(
        asio::co_spawn(rt.executor(), one_step(hosts.back(), j, disk, cancel), asio::use_future));
  }
  auto staged = [&](const TransferJob& j) {
    return size_or_zero((j.direction == Direction::Upload ? j.remote_path : j.local_path) + ".zavpart");
  };
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::vector<std::uint64_t> start;
  for (const auto& j : jobs)
    start.push_back(staged(j));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::vector<double> rates;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    rates.push_back(static_cast<double>(staged(jobs[i]) - start[i]) / seconds);
  cancel.cancel();
  for (auto& f : running)
    (void)f.get();
  return rates;
}

class NullSink final : public ProgressSink {
 public:
  void publish_progress(const ProgressSample& s) override { last = s.bytes_done; }
  Status save_progress(const std::string&, std::uint64_t, std::optional<std::uint64_t>) override {
    return {};
  }
  std::uint64_t last = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_local <work folder> [big MiB] [small files]\n");
    return 2;
  }
  const fs::path work = argv[1];
  const std::uint64_t big_mib = argc > 2 ? std::stoull(argv[2]) : 1024;
  const std::size_t small_count = argc > 3 ? std::stoull(argv[3]) : 2000;
  fs::remove_all(work);
  fs::create_directories(work / "src" / "many");
  std::uint64_t rng = 0x9e3779b97f4a7c15ull;
  const fs::path big = work / "src" / "big.bin";
  write_file(big, big_mib << 20, rng);
  for (std::size_t i = 0; i < small_count; ++i)
    write_file(work / "src" / "many" / fmt::format("f{:04}", i), 4096, rng);

  Runtime rt(4, 8);
  RemoteFsPtr disk = LocalFs::make();
  const double big_bytes = static_cast<double>(big_mib << 20);
  std::vector<double> ratios;

  // Each side runs three times and the median counts: the disk is shared with other work.
  // The engine's local upload makes the finished file durable (fsync) before it counts as done, so
  // cp is timed both alone and followed by `sync` of what it wrote.
  constexpr int kRounds = 3;
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };

  // --- one large file ---
  fs::create_directories(work / "engine");
  fs::create_directories(work / "cp");
  std::vector<double> engine_bigs, engine_big_cpus, cp_bigs, cp_sync_bigs;
  for (int round = 0; round < kRounds; ++round) {
    const double cpu = cpu_seconds();
    auto took = bench::run_through_engine(
        rt, work / fmt::format("store-big-{}", round),
        {upload_request(big.string(), (work / "engine" / "big.bin").string(), false)});
    if (!took) return failed(took.error());
    engine_bigs.push_back(*took);
    engine_big_cpus.push_back(cpu_seconds() - cpu);
    auto t = Clock::now();
    fs::remove(work / "engine" / "big.bin");
    t = Clock::now();
    if (run("cp", {big.string(), (work / "cp" / "big.bin").string()}) != 0) return 1;
    cp_bigs.push_back(seconds_since(t));
    if (run("sync", {(work / "cp" / "big.bin").string()}) != 0) return 1;
    cp_sync_bigs.push_back(seconds_since(t));
    fs::remove(work / "cp" / "big.bin");
  }
  const double engine_big = median(engine_bigs), engine_big_cpu = median(engine_big_cpus);
  const double cp_big = median(cp_bigs), cp_sync_big = median(cp_sync_bigs);
  std::printf(
      "large file %llu MiB, median of %d: engine %.2f s (%.0f MB/s, cpu %.2f s); cp %.2f s (%.0f MB/s); "
      "cp + sync %.2f s (%.0f MB/s)\n",
      static_cast<unsigned long long>(big_mib), kRounds, engine_big, big_bytes / engine_big / 1e6,
      engine_big_cpu, cp_big, big_bytes / cp_big / 1e6, cp_sync_big, big_bytes / cp_sync_big / 1e6);
  std::printf("large file: engine / cp %.2f, engine / (cp + sync) %.2f\n", cp_big / engine_big,
              cp_sync_big / engine_big);
  ratios.push_back(cp_sync_big / engine_big);

  // --- many small files ---
  std::vector<std::string> copied;
  for (std::size_t i = 0; i < small_count; ++i)
    copied.push_back((work / "cp" / "many" / fmt::format("f{:04}", i)).string());
  std::vector<double> engine_smalls, engine_small_cpus, cp_smalls, cp_sync_smalls;
  for (int round = 0; round < kRounds; ++round) {
    const double cpu = cpu_seconds();
    auto took = bench::run_through_engine(
        rt, work / fmt::format("store-many-{}", round),
        {upload_request((work / "src" / "many").string(), (work / "engine" / "many").string(), true)});
    if (!took) return failed(took.error());
    engine_smalls.push_back(*took);
    engine_small_cpus.push_back(cpu_seconds() - cpu);
    fs::remove_all(work / "engine" / "many");
    auto t = Clock::now();
    if (run("cp", {"-r", (work / "src" / "many").string(), (work / "cp" / "many").string()}) != 0) return 1;
    cp_smalls.push_back(seconds_since(t));
    if (run("sync", copied) != 0) return 1;
    cp_sync_smalls.push_back(seconds_since(t));
    fs::remove_all(work / "cp" / "many");
  }
  const double engine_small = median(engine_smalls), cp_small = median(cp_smalls);
  const double cp_sync_small = median(cp_sync_smalls);
  const double cpu_per_job_ms = median(engine_small_cpus) / static_cast<double>(small_count) * 1e3;
  std::printf(
      "%zu x 4 KiB files (one folder job, the default 6 per server), median of %d: engine %.2f s (%.0f "
      "files/s, cpu %.2f ms per job); cp -r %.2f s (%.0f files/s); cp -r + sync %.2f s (%.0f files/s)\n",
      small_count, kRounds, engine_small, small_count / engine_small, cpu_per_job_ms, cp_small,
      small_count / cp_small, cp_sync_small, small_count / cp_sync_small);
  std::printf("small files: engine / cp %.2f, engine / (cp + sync) %.2f\n", cp_small / engine_small,
              cp_sync_small / engine_small);
  ratios.push_back(cp_sync_small / engine_small);

  // --- the limiter: one upload over 10 s, a site-to-site copy under both limits, two uploads
  // sharing one limit ---
  const std::uint64_t rate = 8ull << 20;  // 8 MiB/s
  const fs::path limited = work / "src" / "limited.bin";
  write_file(limited, rate * 12, rng);
  {
    auto limiters = std::make_shared<Limiters>();
    limiters->upload.set_rate(rate);
    const double cpu = cpu_seconds();
    const auto r = limited_rates(
        rt, {upload_job("limited", limited.string(), (work / "engine" / "limited.bin").string())}, disk,
        limiters, 10);
    const double limited_cpu = cpu_seconds() - cpu;
    std::printf("limiter at %llu B/s: %.0f B/s over 10 s (%+.2f %%), cpu %.1f %% of one core\n",
                static_cast<unsigned long long>(rate), r[0], (r[0] / rate - 1.0) * 100.0,
                limited_cpu / 11.0 * 100.0);
  }
  {
    auto limiters = std::make_shared<Limiters>();
    limiters->upload.set_rate(4ull << 20);
    limiters->download.set_rate(1ull << 20);
    TransferJob copy = upload_job("copy", (work / "engine" / "copied.bin").string(), limited.string());
    copy.direction = Direction::Copy;
    copy.dest_profile_id = "disk";
    const auto r = limited_rates(rt, {copy}, disk, limiters, 5);
    std::printf(
        "site-to-site copy, upload limit 4 MiB/s, download limit 1 MiB/s: %.0f B/s (%+.2f %% of 1 MiB/s)\n",
        r[0], (r[0] / (1 << 20) - 1.0) * 100.0);
  }
  {
    auto limiters = std::make_shared<Limiters>();
    limiters->upload.set_rate(4ull << 20);
    const auto r = limited_rates(rt,
                                 {upload_job("a", limited.string(), (work / "engine" / "a.bin").string()),
                                  upload_job("b", limited.string(), (work / "engine" / "b.bin").string())},
                                 disk, limiters, 5);
    std::printf("two uploads sharing 4 MiB/s: %.0f + %.0f = %.0f B/s (%+.2f %%)\n", r[0], r[1], r[0] + r[1],
                ((r[0] + r[1]) / (4 << 20) - 1.0) * 100.0);
  }

  // --- the progress reporter's cost ---
  {
    NullSink sink;
    constexpr int kReporters = 100;
    std::vector<std::shared_ptr<ProgressCounter>> counters;
    std::vector<ProgressReporter> reporters;
    const double cpu = cpu_seconds();
    const auto t = Clock::now();
    for (int i = 0; i < kReporters; ++i) {
      counters.push_back(std::make_shared<ProgressCounter>(0));
      reporters.push_back(
          spawn_progress_reporter(rt.executor(), sink, fmt::format("job-{}", i), counters.back(), 1));
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    for (auto& r : reporters)
      block_on(rt.executor(), r.stop());
    const double used = cpu_seconds() - cpu;
    std::printf("progress: %d reporters for %.1f s used %.3f s of cpu (%.3f %% of one core per reporter)\n",
                kReporters, seconds_since(t), used, used / seconds_since(t) / kReporters * 100.0);
  }

  fs::remove_all(work);
  const double worst = *std::min_element(ratios.begin(), ratios.end());
  std::printf("ratio %.2f\n", worst);
  return 0;
}
