// bench_list: one folder of many entries (100,000 by default, ZAV_BENCH_ENTRIES) listed through the
// command table as the page lists it: `remote_list` over SFTP on a per-run sshd on loopback, and
// `local_list` of the same folder, against OpenSSH's `sftp -b` (`ls -la`) and `ls -la` in the
// same run. Each figure is the median of three runs taken in turns; our peak memory growth and
// the other program's peak memory are printed beside it. Ends with `ratio <x>`, the smaller of
// the two speed ratios (their time / ours; 1.0 means as fast). The folder is deleted at the end.
// Run through bench/list/run.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/command_harness.hpp"
#include "core/secrets/secret_store.hpp"
#include "tests/support/sshd_server.hpp"
#include "tests/support/test_env.hpp"

namespace {

using namespace zav;
using bench::run_timed;
constexpr int kRuns = 3;

void make_entries(const std::filesystem::path& dir, long count) {
  std::filesystem::create_directories(dir);
  for (long i = 0; i < count; ++i) {
    const std::string name = (dir / fmt::format("entry-{:06}.dat", i)).string();
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) bench::stop("cannot create " + name);
    if (i % 10 == 0 && ::write(fd, "x", 1) != 1) bench::stop("cannot write " + name);
    ::close(fd);
  }
}

std::size_t count_entries(const std::string& listing) {
  std::size_t n = 0;
  for (auto at = listing.find(R"("name":)"); at != std::string::npos; at = listing.find(R"("name":)", at + 7))
    ++n;
  return n;
}

struct Figures {
  std::vector<double> ours_s, theirs_s, ours_mib, theirs_mib;
};

void print(const char* name, const Figures& f, double& worst) {
  const double ours = bench::median(f.ours_s), theirs = bench::median(f.theirs_s);
  const double ratio = theirs / ours;
  worst = std::min(worst, ratio);
  std::printf("%-14s %10.3f %10.3f %8.3f %12.1f %12.1f\n", name, ours, theirs, ratio,
              bench::median(f.ours_mib), bench::median(f.theirs_mib));
  std::fflush(stdout);
}

}  // namespace

int main() {
  const char* env = std::getenv("ZAV_BENCH_ENTRIES");
  const long entries = env ? std::strtol(env, nullptr, 10) : 100000;
  test::TempDir work;
  const std::filesystem::path folder = work.path() / "big";
  make_entries(folder, entries);

  test::SshdOptions o;
  o.host_keys = {"ed25519"};
  test::SshdServer sshd(o);
  bench::CommandHarness harness(work.path() / "store");
  const Profile site = bench::sftp_site("bench", "127.0.0.1", sshd.port(), "root");
  auto& store = *harness.state().store;
  if (!store.save_profile(site, 1) ||
      !store.trust_host_key({"127.0.0.1", sshd.port(), "ssh-ed25519", sshd.fingerprint("ssh-ed25519"), 1}) ||
      !harness.keyring().set(profile_secret_key(site.id), test::kSshPassword))
    bench::stop("cannot save the site");
  const std::string connected = harness.call("connect", R"({"profileId":"bench","remember":false})").json;
  const auto at = connected.find(R"("session_id":")");
  if (at == std::string::npos) bench::stop("connect answered " + connected);
  const std::string session = connected.substr(at + 14, 36);

  const std::string batch = (work.path() / "batch").string();
  std::FILE* b = std::fopen(batch.c_str(), "w");
  std::fprintf(b, "ls -la %s\n", folder.c_str());
  std::fclose(b);
  const std::string sftp = fmt::format(
      "sftp -q -b {} -i {} -P {} -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
      "-o LogLevel=ERROR root@127.0.0.1 >/dev/null",
      batch, test::SshTestKeys::get().ed25519, sshd.port());
  const std::string ls = "ls -la " + folder.string() + " >/dev/null";
  const std::string remote_args =
      fmt::format(R"({{"sessionId":"{}","path":"{}"}})", session, folder.string());
  const std::string local_args = fmt::format(R"({{"path":"{}"}})", folder.string());

  std::printf("%ld entries\n%-14s %10s %10s %8s %12s %12s\n", entries, "case", "ours s", "theirs s", "ratio",
              "ours +MiB", "theirs MiB");
  Figures remote, local;
  for (int run = 0; run < kRuns; ++run) {
    for (bool is_remote : {true, false}) {
      Figures& f = is_remote ? remote : local;
      std::string answer;
      {
        bench::PeakGrowth peak;
        const auto t0 = bench::Clock::now();
        answer =
            harness.call(is_remote ? "remote_list" : "local_list", is_remote ? remote_args : local_args).json;
        f.ours_s.push_back(bench::seconds_since(t0));
        f.ours_mib.push_back(peak.mib());
      }
      if (count_entries(answer) != static_cast<std::size_t>(entries))
        bench::stop(fmt::format("listed {} of {} entries", count_entries(answer), entries));
      answer = {};
      double their_peak = 0;
      f.theirs_s.push_back(run_timed(is_remote ? sftp : ls, &their_peak));
      f.theirs_mib.push_back(their_peak);
    }
  }
  double worst = 1e9;
  print("remote_list", remote, worst);
  print("local_list", local, worst);
  std::filesystem::remove_all(folder);
  std::printf("ratio %.3f\n", worst);
  return 0;
}
