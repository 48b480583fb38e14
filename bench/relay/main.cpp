// bench_relay: a shared folder read through the remote-access relay (device backend -> fake
// organisation server on 127.0.0.1 -> relay WebSocket -> our host -> LocalFs) against the same
// reads straight through LocalFs. Cases: one large file (256 MiB, ZAV_BENCH_MIB) and 2,000 files of
// 4 KiB. Each figure is the median of three runs taken in turns. Ends with `ratio <x>`, the
// smaller of relay throughput / (0.5 x direct throughput). Run through bench/relay/run.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/command_harness.hpp"
#include "core/async/block_on.hpp"
#include "core/async/runtime.hpp"
#include "core/fs/device/device_fs.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/io/memory_stream.hpp"
#include "core/net/http_client.hpp"
#include "desktop/remote/relay_session.hpp"
#include "desktop/remote/remote_status.hpp"
#include "tests/support/server_process.hpp"
#include "tests/support/test_env.hpp"

namespace {

using namespace zav;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;
constexpr int kSmallFiles = 2000;
constexpr std::size_t kSmallSize = 4096;
// The fake server, the host's config and the device client are all given this one token, so a
// change here reaches all three.
constexpr std::string_view kToken = "bench-token-1";

// A sink that only counts.
class CountingSink final : public ByteSink {
 public:
  // Accepts the whole span and keeps none of it, so a timed read includes no cost for storing the
  // data.
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    bytes += data.size();
    co_return data.size();
  }
  bool write_ready() const override { return true; }
  Task<Status> flush() override { co_return Status{}; }
  std::uint64_t bytes = 0;
};

// Writes in blocks of at most 1 MiB, the last one cut to what is left: a 4,096-byte file takes one
// write, and size 0 leaves an empty file. A short write stops the bench, so a finished file has
// exactly `size` bytes.
void write_pattern(const std::filesystem::path& p, std::size_t size) {
  const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) bench::stop("cannot create " + p.string());
  std::string block(1 << 20, 'r');
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = std::min(block.size(), size - done);
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) bench::stop("cannot write " + p.string());
    done += n;
  }
  ::close(fd);
}

// Reads `paths` in full through `fs`, one after another; the bytes read.
Task<std::uint64_t> read_all(RemoteFs& fs, std::vector<std::string> paths) {
  std::uint64_t total = 0;
  // `download` takes a token; this one is never cancelled, so each read runs to its end or its
  // error.
  CancellationToken never;
  for (const std::string& p : paths) {
    CountingSink sink;
    auto got = co_await fs.download(p, 0, sink, never);
    if (!got) bench::stop("read of " + p + ": " + got.error().message());
    // Adds what reached the sink, not a size known beforehand, so the throughput rests on bytes
    // delivered.
    total += sink.bytes;
  }
  co_return total;
}

// Blocks the calling thread until every path is read. 268,435,456 bytes in 2 s give 256 / 2 = 128
// MiB/s.
double mib_per_s(Runtime& rt, RemoteFs& fs, const std::vector<std::string>& paths) {
  const auto t0 = Clock::now();
  const std::uint64_t bytes = block_on(rt.executor(), read_all(fs, paths));
  return static_cast<double>(bytes) / (1 << 20) / bench::seconds_since(t0);
}

}  // namespace

int main() {
  const char* env = std::getenv("ZAV_BENCH_MIB");
  const std::size_t large_mib = env ? std::strtoul(env, nullptr, 10) : 256;
  test::TempDir work;
  const std::filesystem::path share = work.path() / "share";
  std::filesystem::create_directories(share / "small");
  write_pattern(share / "large.bin", large_mib << 20);
  for (int i = 0; i < kSmallFiles; ++i)
    write_pattern(share / "small" / fmt::format("f{:04}.dat", i), kSmallSize);

  const std::uint16_t port = test::free_port();
  std::filesystem::create_directories(work.path() / "machines");
  test::ServerProcess fake(
      {"/usr/bin/python3", std::string(ZAV_SOURCE_DIR) + "/tests/support/fake_org_server.py",
       std::to_string(port), (work.path() / "machines").string(), std::string(kToken)},
      work.path() / "fake.out");
  // The host session connects to this port next, so the server has to be listening first.
  fake.wait_for_port(port);
  const std::string server = "http://127.0.0.1:" + std::to_string(port);

  // The host: one relay session for the whole run.
  Runtime host_rt{2, 1};
  // The session gets pointers to `status`, `pace` and `counters`, so they must stay alive as long
  // as it runs.
  desktop::RemoteStatusHolder status;
  desktop::RemoteAccessPace pace;
  desktop::RelayCounters counters;
  desktop::RemoteHostConfig config{
      server, std::string(kToken), "bench", "bench-machine", {{"share", share.string(), true}}};
  auto folders = std::make_shared<const std::vector<SharedFolder>>(config.folders);
  CancellationToken stop_host;
  desktop::RelaySessionParts parts{desktop::App(), &status, std::nullopt, &pace, &counters};
  // Detached: nothing waits for the session's result, so `status` is how main learns that it is
  // up, and `stop_host` is how main ends it.
  asio::co_spawn(host_rt.executor(), desktop::run_relay_session(parts, config, folders, stop_host),
                 asio::detached);
  // Polls for at most 200 x 50 ms = 10 s. The loop also ends when the time is up, hence the second
  // check after it.
  for (int i = 0; i < 200 && !std::holds_alternative<desktop::RemoteOn>(status.get()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!std::holds_alternative<desktop::RemoteOn>(status.get())) bench::stop("the host did not come up");

  Runtime rt{2, 1};
  HttpClientOptions http;
  http.total_timeout = std::chrono::seconds(60);
  auto client = HttpClient::create(rt.executor(), http).value();
  // The machine name in the URL and the token match those in the host's config above.
  device::DeviceFs relayed(
      DeviceConnectArgs{server + "/api/v1/remote/bench-machine/call", std::string(kToken), "bench", client});
  LocalFs direct;

  // The same files under two names: the relay path starts with the shared folder's name, the
  // direct one with its place on disk.
  const std::vector<std::string> large_relayed = {"/share/large.bin"};
  const std::vector<std::string> large_direct = {(share / "large.bin").string()};
  std::vector<std::string> small_relayed, small_direct;
  for (int i = 0; i < kSmallFiles; ++i) {
    small_relayed.push_back(fmt::format("/share/small/f{:04}.dat", i));
    small_direct.push_back((share / "small" / fmt::format("f{:04}.dat", i)).string());
  }

  std::printf("%-22s %14s %14s %8s\n", "case", "relay MiB/s", "direct MiB/s", "ratio");
  // Starts far above any expected ratio, so the first case replaces it.
  double worst = 1e9;
  // Holds references to the path lists, which therefore have to outlive the loop; the name is a
  // copy because one is built in place.
  struct Case {
    std::string name;
    const std::vector<std::string>& relayed;
    const std::vector<std::string>& direct;
  };
  const std::string large_name = fmt::format("{} MiB file", large_mib);
  for (const Case& c : {Case{large_name, large_relayed, large_direct},
                        Case{fmt::format("{} x 4 KiB files", kSmallFiles), small_relayed, small_direct}}) {
    std::vector<double> ours, theirs;
    for (int run = 0; run < kRuns; ++run) {
      // Relay and direct runs alternate, so a slow spell of the computer is likelier to touch both
      // medians.
      ours.push_back(mib_per_s(rt, relayed, c.relayed));
      theirs.push_back(mib_per_s(rt, direct, c.direct));
    }
    const double r = bench::median(ours), d = bench::median(theirs);
    // The goal is half the direct speed: 300 MiB/s against 500 gives 300 / 250 = 1.2, and 1 or
    // more meets it.
    const double ratio = r / (0.5 * d);
    worst = std::min(worst, ratio);
    std::printf("%-22s %14.1f %14.1f %8.3f\n", c.name.c_str(), r, d, ratio);
    // Shows each row as soon as its case ends, even when the output goes to a pipe.
    std::fflush(stdout);
  }
  std::printf("calls at once at most: %zu\n", counters.peak.load());
  stop_host.cancel();
  // Gives the detached session time to see the cancel before the objects it points to are
  // destroyed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::printf("ratio %.3f\n", worst);
  return 0;
}
