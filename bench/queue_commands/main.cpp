// bench_queue_commands: the queue commands at scale, through the command table as the page calls
// them: one `queue_add` of 10,000 items, then `queue_list` of 100,000 jobs (the queue filled by
// further calls of 10,000), into a real database with the engine's scheduler not started. Prints
// wall time and our peak memory growth of each (medians of three) and ends with `ratio <x>`, the
// smaller of goal / ours for the two goals (10,000 added in under 1 s, 100,000 listed in under
// 1 s); 1 or more meets both.
// usage: bench_queue_commands <work folder> [items per add, default 10000] [listed, default 100000]
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/command_harness.hpp"

namespace {

using namespace zav;
constexpr int kRuns = 3;

// One call's items: uploads of files named by their number under one folder.
std::string items(long first, long count) {
  std::string out = R"({"items":[)";
  out.reserve(out.size() + static_cast<std::size_t>(count) * 180);
  for (long i = first; i < first + count; ++i) {
    if (i != first) out += ',';
    out += fmt::format(R"({{"profile_id":"bench","direction":"upload","local_path":"/data/in/file-{}.bin",)"
                       R"("remote_path":"/up/file-{}.bin","size":4096}})",
                       i, i);
  }
  out += "]}";
  return out;
}

struct Case {
  std::vector<double> seconds, mib;
};

// Times one call; the answer's size is checked by the caller.
std::string timed(bench::CommandHarness& h, Case& c, const char* command, std::string args) {
  bench::PeakGrowth peak;
  const auto t0 = bench::Clock::now();
  std::string answer = h.call(command, std::move(args)).json;
  c.seconds.push_back(bench::seconds_since(t0));
  c.mib.push_back(peak.mib());
  return answer;
}

std::size_t count_jobs(const std::string& answer) {
  std::size_t n = 0;
  for (auto at = answer.find(R"("profile_id":)"); at != std::string::npos;
       at = answer.find(R"("profile_id":)", at + 13))
    ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <work folder> [items per add] [listed]\n", argv[0]);
    return 2;
  }
  const long per_add = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10000;
  const long listed = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 100000;
  bench::CommandHarness h(argv[1]);
  h.use_engine();
  if (!h.state().store->save_profile(bench::sftp_site("bench", "h.test", 22, "u"), 1))
    bench::stop("cannot save the site");

  Case add, list;
  long stored = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::string answer = timed(h, add, "queue_add", items(stored, per_add));
    if (count_jobs(answer) != static_cast<std::size_t>(per_add))
      bench::stop("queue_add answered too few jobs");
    stored += per_add;
  }
  while (stored < listed) {
    const long n = std::min(per_add, listed - stored);
    h.call("queue_add", items(stored, n));
    stored += n;
  }
  for (int run = 0; run < kRuns; ++run) {
    const std::string answer = timed(h, list, "queue_list", "{}");
    if (count_jobs(answer) != static_cast<std::size_t>(stored))
      bench::stop("queue_list answered too few jobs");
  }

  const double add_s = bench::median(add.seconds), list_s = bench::median(list.seconds);
  std::printf("%-32s %10s %12s %8s\n", "case", "seconds", "peak +MiB", "goal/us");
  std::printf("%-32s %10.3f %12.1f %8.2f\n", fmt::format("queue_add of {}", per_add).c_str(), add_s,
              bench::median(add.mib), 1.0 / add_s);
  std::printf("%-32s %10.3f %12.1f %8.2f\n", fmt::format("queue_list of {}", stored).c_str(), list_s,
              bench::median(list.mib), 1.0 / list_s);
  std::printf("ratio %.2f\n", std::min(1.0 / add_s, 1.0 / list_s));
  return 0;
}
