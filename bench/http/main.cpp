// bench_http: 1 GiB through the HTTP client each way (GET of a large file into a sink that only
// counts, PUT of a chunked body of zeros into Apache's DAV folder), over plain HTTP and HTTPS,
// against the curl program doing the same on the same server. Prints one line per case with both
// throughputs (medians of three runs each, taking turns), our peak memory growth, the CPU time of
// each side (ours: this process; curl's: the curl command's processes), and ends with
// `ratio <x>`, the smallest of ours / curl's.
// Run through bench/http/run. ZAV_BENCH_MIB sets the upload size (default 1024); ZAV_BENCH_ONLY
// picks one case ("download http").
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/async/block_on.hpp"
#include "core/async/runtime.hpp"
#include "core/net/http_client.hpp"
#include "core/net/http_helpers.hpp"
#include "tests/support/apache_server.hpp"
#include "tests/support/pattern_stream.hpp"

namespace {

using namespace zav;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;  // each figure is the median of this many runs

// Peak resident memory of this process so far, in KiB.
long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

Task<Result<std::uint64_t>> download(std::shared_ptr<HttpClient> c, std::string url) {
  HttpRequest req;
  req.url = std::move(url);
  ZAV_CO_TRY(HttpResponse resp, co_await c->send(req));
  if (resp.status() != 200) co_return fail(CoreError::protocol("HTTP " + std::to_string(resp.status())));
  test::CountingSink sink(test::CountingSink::Expect::Anything);  // curl checks nothing either
  CancellationToken never;
  co_return co_await read_body_chunk(std::move(resp), sink, never);
}

// `size` zero bytes, as curl's side reads them from /dev/zero: the source costs what a read of a
// cached file would, not a byte-by-byte pattern.
class ZeroSource final : public ByteSource {
 public:
  explicit ZeroSource(std::uint64_t size) : left_(size) {}
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left_));
    std::memset(buf.data(), 0, n);
    left_ -= n;
    sent_ += n;
    co_return n;
  }
  std::uint64_t position() const { return sent_; }

 private:
  std::uint64_t left_, sent_ = 0;
};

Task<Result<std::uint64_t>> upload(std::shared_ptr<HttpClient> c, std::string url, std::uint64_t size) {
  ZeroSource source(size);
  HttpRequest req;
  req.method = "PUT";
  req.url = std::move(url);
  req.body = HttpStreamBody{&source, std::nullopt};
  ZAV_CO_TRY(HttpResponse resp, co_await c->send(req));
  if (resp.status() != 201 && resp.status() != 204)
    co_return fail(CoreError::protocol("HTTP " + std::to_string(resp.status())));
  co_return source.position();
}

// CPU seconds (user + system) of this process's threads, or of its waited-for children.
double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double run_curl(const std::string& command) {
  const auto t0 = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bench_http: failed: %s\n", command.c_str());
    std::exit(1);
  }
  return seconds_since(t0);
}

}  // namespace

int main() {
  const char* mib_env = std::getenv("ZAV_BENCH_MIB");
  const std::uint64_t mib = mib_env ? std::strtoull(mib_env, nullptr, 10) : 1024;
  const std::uint64_t size = mib << 20;
  const char* only = std::getenv("ZAV_BENCH_ONLY");  // one case, e.g. "download http"
  const test::ApacheServer& server = test::apache_server();
  Runtime rt;
  HttpClientOptions options = site_http_options(std::chrono::seconds(20));
  options.extra_ca_file = server.ca_file.string();
  // As in the app: the client's transfers run on a worker of their own, and the task that reads or
  // writes the body on another, so TLS and the copy never take turns on one thread.
  auto client = HttpClient::create(rt.executor(), options);
  const asio::any_io_executor task_worker = rt.executor();
  if (!client) return 1;
  const std::string ca = " --cacert " + server.ca_file.string();
  const std::string big_mib = std::to_string(server.big_size >> 20);

  std::printf("%-20s %12s %12s %8s %16s %10s %10s\n", "case", "ours MB/s", "curl MB/s", "ratio",
              "peak RSS +MiB", "ours CPU", "curl CPU");
  double worst = 1e9;
  for (const bool tls : {false, true}) {
    for (const bool up : {false, true}) {
      const std::string base = tls ? server.https("") : server.http("");
      const std::string name = std::string(up ? "upload" : "download") + (tls ? " https" : " http");
      if (only && name != only) continue;
      // Ours and curl's take turns, so a passing load on the machine touches both alike.
      std::vector<double> ours_runs, their_runs, ours_cpu, their_cpu;
      long grown = 0;
      for (int run = 0; run < kRuns; ++run) {
        const long rss0 = peak_rss_kib();
        const double cpu0 = cpu_seconds(RUSAGE_SELF);
        const auto t0 = Clock::now();
        auto moved = block_on(task_worker, up ? upload(*client, base + "/dav/bench.bin", size)
                                              : download(*client, base + "/big.bin"));
        const double ours = seconds_since(t0);
        ours_cpu.push_back(cpu_seconds(RUSAGE_SELF) - cpu0);
        if (!moved) {
          std::fprintf(stderr, "bench_http: %s: %s\n", name.c_str(), moved.error().message().c_str());
          return 1;
        }
        grown = std::max(grown, peak_rss_kib() - rss0);
        const double their_cpu0 = cpu_seconds(RUSAGE_CHILDREN);
        const double theirs =
            up ? run_curl("head -c " + std::to_string(size) + " /dev/zero | curl -sfS -o /dev/null -T - " +
                          ca + " " + base + "/dav/bench-curl.bin")
               : run_curl("curl -sfS -o /dev/null" + ca + " " + base + "/big.bin");
        their_cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - their_cpu0);
        const std::uint64_t their_bytes = up ? size : server.big_size;
        ours_runs.push_back(*moved / 1e6 / ours);
        their_runs.push_back(their_bytes / 1e6 / theirs);
      }
      const double ours_mbs = median(ours_runs), theirs_mbs = median(their_runs);
      const double ratio = ours_mbs / theirs_mbs;
      worst = std::min(worst, ratio);
      std::printf("%-20s %12.1f %12.1f %8.3f %16.1f %9.2fs %9.2fs\n", name.c_str(), ours_mbs, theirs_mbs,
                  ratio, grown / 1024.0, median(ours_cpu), median(their_cpu));
      std::fflush(stdout);
    }
  }
  std::printf("ratio %.3f\n", worst);
  return 0;
}
