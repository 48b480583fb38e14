// bench_http: 1 GiB through the HTTP client each way (GET of a large file into a sink that only
// counts, PUT of a generated chunked body into Apache's DAV folder), over plain HTTP and HTTPS,
// against the curl program doing the same on the same server. Prints one line per case with both
// throughputs, our peak memory growth, and ends with `ratio <x>`, the smallest of ours / curl's.
// Run through bench/http/run. ZAV_BENCH_MIB sets the upload size (default 1024); ZAV_BENCH_ONLY
// picks one case ("download http").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/async/block_on.hpp"
#include "core/async/runtime.hpp"
#include "core/net/http_client.hpp"
#include "core/net/http_helpers.hpp"
#include "tests/support/apache_server.hpp"
#include "tests/support/pattern_stream.hpp"

namespace {

using namespace zav;
using Clock = std::chrono::steady_clock;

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

Task<Result<std::uint64_t>> upload(std::shared_ptr<HttpClient> c, std::string url, std::uint64_t size) {
  test::PatternSource source(size);
  HttpRequest req;
  req.method = "PUT";
  req.url = std::move(url);
  req.body = HttpStreamBody{&source, std::nullopt};
  ZAV_CO_TRY(HttpResponse resp, co_await c->send(req));
  if (resp.status() != 201 && resp.status() != 204)
    co_return fail(CoreError::protocol("HTTP " + std::to_string(resp.status())));
  co_return source.position();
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
  auto client = HttpClient::create(rt.executor(), options);
  if (!client) return 1;
  const std::string ca = " --cacert " + server.ca_file.string();
  const std::string big_mib = std::to_string(server.big_size >> 20);

  std::printf("%-20s %12s %12s %8s %16s\n", "case", "ours MB/s", "curl MB/s", "ratio", "peak RSS +MiB");
  double worst = 1e9;
  for (const bool tls : {false, true}) {
    for (const bool up : {false, true}) {
      const std::string base = tls ? server.https("") : server.http("");
      const std::string name = std::string(up ? "upload" : "download") + (tls ? " https" : " http");
      if (only && name != only) continue;
      const long rss0 = peak_rss_kib();
      const auto t0 = Clock::now();
      auto moved = block_on(rt.executor(), up ? upload(*client, base + "/dav/bench.bin", size)
                                              : download(*client, base + "/big.bin"));
      const double ours = seconds_since(t0);
      if (!moved) {
        std::fprintf(stderr, "bench_http: %s: %s\n", name.c_str(), moved.error().message().c_str());
        return 1;
      }
      const std::uint64_t bytes = *moved;
      const long grown = peak_rss_kib() - rss0;
      const double theirs =
          up ? run_curl("head -c " + std::to_string(size) + " /dev/zero | curl -sfS -o /dev/null -T - " + ca +
                        " " + base + "/dav/bench-curl.bin")
             : run_curl("curl -sfS -o /dev/null" + ca + " " + base + "/big.bin");
      const std::uint64_t their_bytes = up ? size : server.big_size;
      const double ours_mbs = bytes / 1e6 / ours, theirs_mbs = their_bytes / 1e6 / theirs;
      const double ratio = ours_mbs / theirs_mbs;
      worst = std::min(worst, ratio);
      std::printf("%-20s %12.1f %12.1f %8.3f %16.1f\n", name.c_str(), ours_mbs, theirs_mbs, ratio,
                  grown / 1024.0);
      std::fflush(stdout);
    }
  }
  std::printf("ratio %.3f\n", worst);
  return 0;
}
