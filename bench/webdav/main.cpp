// bench_webdav: WebDAV throughput through the engine, the way a user's transfers go (one job per
// file or folder on a saved "webdav" site, the store on disk, the scheduler and the transfer step),
// against `rclone copy` and curl (one connection, files in turn) to the same Apache (mod_dav, plain HTTP with
// Basic login, loopback). Cases: a 1 GiB file up and down, and a folder of 2,000 x 4 KiB files up. Every
// result is compared with its source. Prints one line per case and tool with the medians and ends with `ratio
// <x>`, the smallest of ours / theirs. Run through bench/webdav/run. Environment: ZAV_BENCH_BIG_MIB (1024),
// ZAV_BENCH_SMALL_COUNT (2000), ZAV_BENCH_REPEAT (3 runs per figure, the median kept), ZAV_BENCH_JOBS (6: the
// maxPerServer default; rclone gets as many transfers), ZAV_BENCH_STORE (a folder on disk for the engine's
// stores, default /var/tmp).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/connector/app_sources.hpp"
#include "core/connector/backend_factories.hpp"
#include "core/connector/connector.hpp"
#include "core/db/connection.hpp"
#include "core/engine/connector_for_jobs.hpp"
#include "core/engine/engine.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/store/store.hpp"
#include "tests/support/apache_server.hpp"
#include "tests/support/site_builder.hpp"

namespace {

using namespace zav;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Ties the request to the saved profile: through_engine uses it for both.
constexpr std::string_view kSiteId = "bench-webdav";

// An unset and an empty variable both give the fallback. Text that does not start with a number
// reads as 0, which is what strtoull returns for it.
std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// std::exit does not unwind main, and the temporary folders are removed at main's end, so they are
// still on disk after a failure.
[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "bench_webdav: %s\n", why.c_str());
  std::exit(1);
}

// The site's saved password, as the credential store would give it.
class SitePassword final : public SecretLookup {
 public:
  // The name asked for is ignored, as the store holds one site.
  Task<Result<std::optional<std::string>>> get(std::string) override {
    co_return std::optional<std::string>(std::string(test::kHttpPassword));
  }
};

// Jobs not yet in a final state: a count, so that looking often costs the engine nothing.
Result<std::int64_t> unfinished(Store& store) {
  // Counts by exclusion: a state outside these four, whatever it is, keeps the run waiting. Failed
  // jobs count as finished here, so through_engine looks at the states afterwards.
  return store.with_connection([](db::Connection& db) -> Result<std::int64_t> {
    ZAV_TRY(db::Statement s, db.cached("SELECT COUNT(*) FROM transfer_jobs WHERE state NOT IN "
                                       "('completed', 'failed', 'cancelled', 'conflict')"));
    ZAV_TRY(const bool row, s.step());
    if (!row) return std::int64_t{0};
    return s.int64(0);
  });
}

// Seconds from the enqueue until the job and its children have ended, all "completed".
double through_engine(Runtime& rt, const fs::path& data, std::uint16_t port, std::uint64_t jobs,
                      NewTransfer request) {
  // Needs a `data` folder of its own for each call: the waiting and the final check cover every
  // job in the store, so jobs from an earlier run would be waited for and judged as well.
  auto store = Store::open(data);
  if (!store) die(store.error().message());
  const Profile site = test::new_site(std::string(kSiteId))
                           .name("bench")
                           .protocol(Protocol::Webdav)
                           .host("127.0.0.1")
                           .port(port)
                           .user(std::string(test::kHttpUser));
  if (auto saved = (*store)->save_profile(site, 0); !saved) die(saved.error().message());
  auto settings = (*store)->load_settings();
  if (!settings) die(settings.error().message());
  settings->maxPerServer = jobs;
  // Only ever raised, so the overall limit does not undercut the per-server one: with 6 jobs a
  // saved 4 becomes 6, a saved 12 stays.
  settings->maxConcurrent = std::max<std::uint64_t>(settings->maxConcurrent, jobs);
  if (auto saved = (*store)->save_settings(*settings); !saved) die(saved.error().message());

  ConnectorParts parts;
  parts.sites = store_site_source(*store);
  parts.secrets = std::make_shared<SitePassword>();
  parts.factories = builtin_backend_factories();
  // As the app runs them (desktop/shell.cpp): the sites' HTTP clients beside the engine's worker.
  const asio::any_io_executor engine_worker = rt.executor();
  parts.http_executor = [&rt, engine_worker] { return rt.executor_besides(engine_worker); };
  EngineOptions options;
  options.store = *store;
  options.connector = site_connector_for_jobs(parts);
  options.local = LocalFs::make();
  auto engine = Engine::make(std::move(options));
  if (auto started = engine->start(engine_worker); !started) die(started.error().message());
  request.profile_id = kSiteId;
  // The clock starts after the store, the site and the engine are set up, so the figure covers the
  // queue and the transfer.
  const auto t0 = Clock::now();
  if (auto added = engine->enqueue({request}); !added) die(added.error().message());
  // Sleeps before each look, so the time can come out some 5 ms too long, plus the query; that
  // weighs more on short runs.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto left = unfinished(**store);
    if (!left) die(left.error().message());
    if (*left == 0) break;
  }
  // Read before the shutdown, which would otherwise count as transfer time.
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  engine->shutdown();
  // Nothing unfinished does not mean all went well: a single job that ended in another state makes
  // the figure worthless, so the bench stops.
  auto all = (*store)->list_jobs();
  if (!all) die(all.error().message());
  for (const auto& j : *all)
    if (j.state != JobState::Completed)
      die(fmt::format("job {} ended {}: {}", j.remote_path, to_text(j.state), j.error.value_or("")));
  return seconds;
}

// The figure includes starting the shell and the tool. A non-zero exit status ends the bench, so a
// failed command never yields a time.
double timed_command(const std::string& command) {
  const auto t0 = Clock::now();
  if (std::system(command.c_str()) != 0) die("failed: " + command);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Called outside the timed part. For folders, diff -r also reports files present on one side only,
// so a file that was not transferred is noticed as well as a damaged one.
void same(const fs::path& a, const fs::path& b) {
  const std::string cmd = fs::is_directory(a)
                              ? "diff -rq '" + a.string() + "' '" + b.string() + "' >/dev/null"
                              : "cmp -s '" + a.string() + "' '" + b.string() + "'";
  if (std::system(cmd.c_str()) != 0) die(b.string() + " differs from " + a.string());
}

// Random bytes do not compress, so no tool can gain by sending fewer of them.
void fill_random(const fs::path& p, std::uint64_t bytes) {
  const std::string cmd = fmt::format("head -c {} /dev/urandom > '{}'", bytes, p.string());
  if (std::system(cmd.c_str()) != 0) die("cannot write " + p.string());
}

// rclone takes a password only in its obscured form.
std::string obscured(const fs::path& conf, std::string_view password) {
  const std::string cmd = fmt::format("rclone --config '{}' obscure '{}'", conf.string(), password);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) die("cannot run rclone obscure");
  char buf[512] = {};
  // One byte less than the buffer is read, and the count, not a terminator, gives the length.
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  std::string out(buf, n);
  // The result becomes part of a shell command, where a line break would end the command early:
  // "abc\n" turns into "abc".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  if (out.empty()) die("rclone obscure gave nothing");
  return out;
}

// Takes a copy, so sorting leaves the caller's run order alone. With 3 values it picks index 1;
// with 4 it picks index 2, the upper of the middle two. An empty list has no median, and main runs
// each case at least once.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A folder inside the server's DAV folder that its workers can write.
fs::path served_folder(const fs::path& dav, const std::string& name) {
  // Emptied first because all tools write the same names: a file from the run before could make a
  // failed upload look complete.
  fs::remove_all(dav / name);
  fs::create_directories(dav / name);
  // Set explicitly, since the mode create_directories gives is cut down by the umask.
  fs::permissions(dav / name, fs::perms::all);
  return dav / name;
}

}  // namespace

int main() {
  const std::uint64_t big_mib = env_number("ZAV_BENCH_BIG_MIB", 1024);
  const std::uint64_t small_count = env_number("ZAV_BENCH_SMALL_COUNT", 2000);
  // At least one run, as median needs a value.
  const std::uint64_t repeat = std::max<std::uint64_t>(1, env_number("ZAV_BENCH_REPEAT", 3));
  const std::uint64_t jobs = env_number("ZAV_BENCH_JOBS", 6);
  const char* store_env = std::getenv("ZAV_BENCH_STORE");
  const fs::path store_base = store_env && *store_env ? store_env : "/var/tmp";

  const test::ApacheServer& server = test::apache_server();
  const fs::path dav = server.dav_dir;
  const std::string url = fmt::format("http://127.0.0.1:{}/davlogin", server.http_port);
  // mkdtemp writes the final name into its argument, hence the arrays. On Linux /dev/shm is held
  // in memory, so reading and writing the test files does not wait for a disk; the engine's stores
  // get a folder elsewhere.
  char local_tmpl[] = "/dev/shm/zav-davbench-XXXXXX";
  if (!mkdtemp(local_tmpl)) die("no temporary folder");
  const fs::path local = local_tmpl;
  char store_tmpl[256];
  // A base too long for the buffer loses the closing XXXXXX, and mkdtemp then fails instead of
  // making a folder under a shortened name.
  std::snprintf(store_tmpl, sizeof store_tmpl, "%s/zav-davbench-store-XXXXXX", store_base.c_str());
  if (!mkdtemp(store_tmpl)) die("no folder for the stores");
  const fs::path stores = store_tmpl;
  const fs::path rclone_conf = local / "rclone.conf";
  // Creates an empty config before the first rclone call, so the user's own remotes and settings
  // play no part.
  std::ofstream(rclone_conf).flush();
  // A prefix for each rclone command, ending in a space so that the subcommand can follow
  // directly. The password is obscured once, here, outside the timed runs.
  const std::string rclone = fmt::format(
      "rclone --config '{}' --webdav-url {} --webdav-vendor other --webdav-user {} --webdav-pass {} "
      "--transfers {} --checkers {} -q ",
      rclone_conf.string(), url, test::kHttpUser, obscured(rclone_conf, test::kHttpPassword), jobs, jobs);

  std::fprintf(stderr, "# making test data in %s\n", local.c_str());
  fs::create_directories(local / "src" / "small");
  // MiB to bytes: 1024 << 20 is 1,073,741,824.
  fill_random(local / "src" / "big", big_mib << 20);
  // The curl config below builds the same names, f_0000 onwards, so the two loops must agree on
  // the pattern and the count.
  for (std::uint64_t i = 0; i < small_count; ++i)
    fill_random(local / "src" / "small" / fmt::format("f_{:04}", i), 4096);
  // The source for the download cases is put in place on disk, not uploaded. It has a folder apart
  // from `up`, which is emptied before each upload.
  fs::copy_file(local / "src" / "big", served_folder(dav, "src") / "big");

  Runtime rt;
  int run = 0;
  auto ours = [&](const std::string& c) {
    // A new number for each run, so through_engine always starts with an empty store.
    const fs::path data = stores / std::to_string(++run);
    fs::create_directories(data);
    NewTransfer r;
    double t = 0;
    if (c == "upload-big") {
      served_folder(dav, "up");
      r.direction = Direction::Upload;
      r.local_path = (local / "src" / "big").string();
      // The saved site has just a host and a port, so the path carries /davlogin itself; rclone
      // and curl have it in their URL.
      r.remote_path = "/davlogin/up/big";
      r.size = fs::file_size(local / "src" / "big");
      t = through_engine(rt, data, server.http_port, jobs, r);
      same(local / "src" / "big", dav / "up" / "big");
    } else if (c == "download-big") {
      // Every tool downloads to this same name, so the old file must go before the comparison can
      // mean anything.
      fs::remove_all(local / "down");
      fs::create_directories(local / "down");
      r.direction = Direction::Download;
      r.local_path = (local / "down" / "big").string();
      r.remote_path = "/davlogin/src/big";
      t = through_engine(rt, data, server.http_port, jobs, r);
      same(dav / "src" / "big", local / "down" / "big");
    } else {
      // Only `up` is made beforehand; creating `small` inside it is part of the measured work, as
      // it is for rclone.
      served_folder(dav, "up");
      r.direction = Direction::Upload;
      r.is_dir = true;
      r.local_path = (local / "src" / "small").string();
      r.remote_path = "/davlogin/up/small";
      t = through_engine(rt, data, server.http_port, jobs, r);
      same(local / "src" / "small", dav / "up" / "small");
    }
    // Deleted after the time was taken, so the clean-up is not counted.
    fs::remove_all(data);
    return t;
  };
  auto theirs = [&](const std::string& c) {
    double t = 0;
    if (c == "upload-big") {
      served_folder(dav, "up");
      // copyto names the target file itself, whereas copy, used for the small files, puts a
      // folder's contents into the target. ":webdav:" is a remote described by the flags in the
      // prefix, without a config entry.
      t = timed_command(rclone + "copyto '" + (local / "src" / "big").string() + "' :webdav:up/big");
      same(local / "src" / "big", dav / "up" / "big");
    } else if (c == "download-big") {
      fs::remove_all(local / "down");
      fs::create_directories(local / "down");
      t = timed_command(rclone + "copyto :webdav:src/big '" + (local / "down" / "big").string() + "'");
      same(dav / "src" / "big", local / "down" / "big");
    } else {
      served_folder(dav, "up");
      t = timed_command(rclone + "copy '" + (local / "src" / "small").string() + "' :webdav:up/small");
      same(local / "src" / "small", dav / "up" / "small");
    }
    return t;
  };
  // curl, one process on one connection: the big file in one request, the small files one after
  // another (a config file of upload and URL pairs), the way a script would send them.
  const std::string curl_login = fmt::format("{}:{}", test::kHttpUser, test::kHttpPassword);
  const fs::path curl_conf = local / "curl.conf";
  {
    // The inner block closes the stream, so the whole config is on disk before curl reads it.
    std::ofstream conf(curl_conf);
    conf << "silent\nshow-error\nfail\nuser = \"" << curl_login << "\"\n";
    // curl matches uploads and URLs by order, so each file must be followed by its own URL: the
    // first pair sends f_0000 to /up/small/f_0000.
    for (std::uint64_t i = 0; i < small_count; ++i) {
      const std::string name = fmt::format("f_{:04}", i);
      conf << "upload-file = \"" << (local / "src" / "small" / name).string() << "\"\n";
      conf << "url = \"" << url << "/up/small/" << name << "\"\n";
    }
  }
  auto curl = [&](const std::string& c) {
    double t = 0;
    // --fail turns an HTTP error status into a non-zero exit, which timed_command needs to notice
    // it.
    const std::string base = fmt::format("curl -s -S --fail --user '{}' ", curl_login);
    if (c == "upload-big") {
      served_folder(dav, "up");
      t = timed_command(base + "-o /dev/null -T '" + (local / "src" / "big").string() + "' " + url + "/up/big");
      same(local / "src" / "big", dav / "up" / "big");
    } else if (c == "download-big") {
      fs::remove_all(local / "down");
      fs::create_directories(local / "down");
      t = timed_command(base + "-o '" + (local / "down" / "big").string() + "' " + url + "/src/big");
      same(dav / "src" / "big", local / "down" / "big");
    } else {
      // A plain PUT does not create missing parent folders, so `small` is made here too, before
      // the clock starts.
      served_folder(served_folder(dav, "up"), "small");
      // The login and the fail setting come from the config, so `base` is not used. With many
      // transfers curl's exit status speaks for the last one; an earlier failed file shows in the
      // comparison.
      t = timed_command("curl -K '" + curl_conf.string() + "' >/dev/null");
      same(local / "src" / "small", dav / "up" / "small");
    }
    return t;
  };

  std::printf(
      "ours: engine jobs on a webdav site (%llu at once); rclone: copy with %llu transfers; curl: one "
      "connection, files in turn; Apache mod_dav over http on loopback with Basic login; median of %llu "
      "runs\n",
      static_cast<unsigned long long>(jobs), static_cast<unsigned long long>(jobs),
      static_cast<unsigned long long>(repeat));
  std::printf("%-15s %-7s %12s %12s %8s\n", "case", "tool", "ours MB/s", "theirs MB/s", "ratio");
  double ratio = 0;
  bool first = true;
  for (const std::string c : {"upload-big", "download-big", "upload-small"}) {
    std::vector<double> t_ours, t_rclone, t_curl;
    // The tools take turns within each round, so a change in the machine's load tends to touch all
    // three and not just one.
    for (std::uint64_t i = 0; i < repeat; ++i) {
      t_ours.push_back(ours(c));
      t_rclone.push_back(theirs(c));
      t_curl.push_back(curl(c));
      std::fprintf(stderr, "# %s: ours %.3f s, rclone %.3f s, curl %.3f s\n", c.c_str(), t_ours.back(),
                   t_rclone.back(), t_curl.back());
    }
    // 2,000 small files are 8,192,000 bytes. With a median of 2 s that gives 8.192 / 2 = 4.10
    // MB/s, where a MB is 1,000,000 bytes.
    const double bytes =
        c == "upload-small" ? static_cast<double>(small_count * 4096) : static_cast<double>(big_mib << 20);
    const double mo = bytes / 1e6 / median(t_ours);
    for (const auto& [tool, times] : {std::pair{"rclone", &t_rclone}, std::pair{"curl", &t_curl}}) {
      const double mt = bytes / 1e6 / median(*times);
      // The bytes cancel out, leaving their time over ours: 3 s against our 2 s gives 1.5, so
      // above 1 the engine is faster.
      const double r = mo / mt;
      std::printf("%-15s %-7s %12.2f %12.2f %8.3f\n", c.c_str(), tool, mo, mt, r);
      // `first` lets the first ratio in whatever it is; compared with the starting 0, no ratio
      // would ever be smaller.
      if (first || r < ratio) ratio = r;
      first = false;
    }
    // Shows a case's lines as soon as it is done, even when stdout is a pipe and buffered in full.
    std::fflush(stdout);
  }
  fs::remove_all(dav / "up");
  fs::remove_all(dav / "src");
  fs::remove_all(local);
  fs::remove_all(stores);
  std::printf("ratio %.3f\n", ratio);
  return 0;
}
