// The engine with SFTP sites on a real sshd: a site that goes down and comes back, the connections
// a folder opens for its children, files replaced on the server, and the modes of downloaded files.
#include "core/async/block_on.hpp"
#include "core/engine/engine.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/store/store.hpp"
#include "tests/sftp/sftp_env.hpp"
#include "tests/support/forwarding_fs.hpp"
#include "tests/support/site_builder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace zav::test {
namespace {

using S = JobState;
namespace fs = std::filesystem;

// The files every connection removed, in order.
struct Removals {
  std::mutex m;
  std::vector<std::string> paths;
};

class RecordingFs final : public ForwardingFs {
 public:
  RecordingFs(RemoteFsPtr inner, std::shared_ptr<Removals> removals)
      : ForwardingFs(std::move(inner)), removals_(std::move(removals)) {}
  Task<Status> remove_file(std::string p) override {
    {
      std::lock_guard lock(removals_->m);
      removals_->paths.push_back(p);
    }
    return inner_->remove_file(std::move(p));
  }

 private:
  std::shared_ptr<Removals> removals_;
};

// Every site is the one server of the test, reached with the test's password.
class ServerConnector final : public SiteConnector {
 public:
  ServerConnector(SshdServer& server, std::shared_ptr<Removals> removals)
      : server_(server), removals_(std::move(removals)) {}
  Task<Result<RemoteFsPtr>> connect(std::string, Prompting) override {
    auto args = password_args(server_);
    auto fs = co_await sftp::SftpFs::connect(std::move(args));
    if (!fs) co_return fail(std::move(fs.error()));
    co_return std::make_shared<RecordingFs>(std::move(*fs), removals_);
  }

 private:
  SshdServer& server_;
  std::shared_ptr<Removals> removals_;
};

// What a connector saw of each site: the connections it made, the most open at once, and the
// connects asked not to prompt.
struct Counts {
  std::mutex m;
  std::map<std::string, int> made, open, most, unprompted;
};

// A connection that counts itself closed once: at close or when dropped.
class CountedFs final : public ForwardingFs {
 public:
  CountedFs(RemoteFsPtr inner, std::shared_ptr<Counts> counts, std::string site)
      : ForwardingFs(std::move(inner)), counts_(std::move(counts)), site_(std::move(site)) {}
  ~CountedFs() override { gone(); }
  Task<Status> close() override {
    gone();
    return inner_->close();
  }

 private:
  void gone() {
    if (std::exchange(gone_, true)) return;
    std::lock_guard lock(counts_->m);
    --counts_->open[site_];
  }
  std::shared_ptr<Counts> counts_;
  std::string site_;
  bool gone_ = false;
};

// Every site is the one server, counted per site; told to, it refuses connects that must not
// prompt, as for a site whose login needs the user.
class CountingConnector final : public SiteConnector {
 public:
  CountingConnector(SshdServer& server, bool refuse_unprompted)
      : server_(server), refuse_unprompted_(refuse_unprompted) {}
  Task<Result<RemoteFsPtr>> connect(std::string site, Prompting prompting) override {
    if (prompting == Prompting::Never) {
      {
        std::lock_guard lock(counts_->m);
        ++counts_->unprompted[site];
      }
      if (refuse_unprompted_) co_return fail(CoreError::password_required("the site needs a password"));
    }
    auto args = password_args(server_);
    auto fs = co_await sftp::SftpFs::connect(std::move(args));
    if (!fs) co_return fail(std::move(fs.error()));
    {
      std::lock_guard lock(counts_->m);
      ++counts_->made[site];
      counts_->most[site] = std::max(counts_->most[site], ++counts_->open[site]);
    }
    co_return std::make_shared<CountedFs>(std::move(*fs), counts_, site);
  }
  const std::shared_ptr<Counts>& counts() const { return counts_; }

 private:
  SshdServer& server_;
  bool refuse_unprompted_;
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EngineOverSftp : public ::testing::Test {
 protected:
  EngineOverSftp() {
    store_ = *Store::open_file(dir_.path() / "zav.db");
    const Profile p = test::new_site("s").name("Server").host("127.0.0.1").port(server_.port()).user("root");
    EXPECT_TRUE(store_->save_profile(p, 1));
  }
  ~EngineOverSftp() override {
    if (engine_) {
      engine_->shutdown();
      // Connections still being closed complete on the runtime: it must outlive them.
      eventually([&] { return engine_->tasks_in_flight() == 0; });
    }
    rt_.stop();
  }
  void settings(const std::function<void(Settings&)>& change) {
    auto s = store_->load_settings();
    ASSERT_TRUE(s);
    change(*s);
    ASSERT_TRUE(store_->save_settings(*s));
  }
  void start(std::shared_ptr<SiteConnector> connector = nullptr) {
    EngineOptions o;
    o.store = store_;
    o.connector = connector ? std::move(connector) : std::make_shared<ServerConnector>(server_, removals_);
    o.local = LocalFs::make();
    engine_ = Engine::make(o);
    ASSERT_TRUE(engine_->start(rt_.executor()));
  }
  std::string enqueue(Direction d, const std::string& local, const std::string& remote,
                      ConflictPolicy policy = ConflictPolicy::Ask) {
    NewTransfer r;
    r.direction = d;
    r.profile_id = "s";
    r.local_path = local;
    r.remote_path = remote;
    r.conflict_policy = policy;
    auto jobs = engine_->enqueue({r});
    EXPECT_TRUE(jobs.has_value());
    return jobs ? (*jobs)[0].id : std::string();
  }
  TransferJob job(const std::string& id) { return store_->get_job(id).value_or(TransferJob{}); }
  bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool completed(const std::string& id) {
    return eventually([&] { return job(id).state == S::Completed; });
  }

  SshdServer server_;  // the test's own: it is stopped and started
  TempDir dir_;
  RemoteTemp remote_;
  Runtime rt_{4, 4};
  std::shared_ptr<Store> store_;
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<Removals> removals_ = std::make_shared<Removals>();
};

// A site that is down: the jobs queued behind the one that tried wait for its back-off instead of
// each spending attempts, and all of them arrive once the server is back.
TEST_F(EngineOverSftp, AnOutageCostsAttemptsOnlyOfTheJobsThatTried) {
  settings([](Settings& s) {
    s.maxConcurrent = 4;
    s.maxPerServer = 2;
  });
  std::vector<std::string> ids;
  server_.stop();
  start();
  for (int i = 0; i < 8; ++i) {
    const fs::path local = dir_.path() / fmt::format("f{}.txt", i);
    write_file(local, fmt::format("content {}", i));
    ids.push_back(enqueue(Direction::Upload, local.string(), remote_.path + fmt::format("/f{}.txt", i)));
  }
  // Long enough for several rounds of starts while the site is down.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::size_t tried = 0;
  for (const auto& id : ids) {
    const TransferJob j = job(id);
    EXPECT_NE(j.state, S::Failed) << id;
    if (j.attempts > 0) ++tried;
  }
  EXPECT_LE(tried, 2u) << "jobs that never reached the server spent attempts";
  server_.start_again();
  for (const auto& id : ids)
    ASSERT_TRUE(completed(id)) << id << " " << to_text(job(id).state);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(read_file(fs::path(remote_.path) / fmt::format("f{}.txt", i)), fmt::format("content {}", i));
  std::size_t spent = 0;
  for (const auto& id : ids)
    spent += job(id).attempts > 0 ? 1 : 0;
  EXPECT_LE(spent, 2u);
}

// A server down for longer than a job's attempts would last: once the site is held, the job that
// tries it again spends none of its attempts, so no job fails, and the queue goes on by itself
// once the server is back.
TEST_F(EngineOverSftp, AnOutageOfHalfAMinuteFailsNoneOfAHundredQueuedJobs) {
  constexpr int kJobs = 100;
  server_.stop();
  start();
  std::vector<std::string> ids;
  for (int i = 0; i < kJobs; ++i) {
    const fs::path local = dir_.path() / "many" / fmt::format("f{}.txt", i);
    write_file(local, fmt::format("content {}", i));
    ids.push_back(enqueue(Direction::Upload, local.string(), remote_.path + fmt::format("/f{}.txt", i)));
  }
  const auto back_at = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < back_at) {
    for (const auto& id : ids)
      ASSERT_NE(job(id).state, S::Failed) << id << ": " << job(id).error.value_or("");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  server_.start_again();
  for (const auto& id : ids)
    ASSERT_TRUE(completed(id)) << id << " " << to_text(job(id).state) << " " << job(id).error.value_or("");
  for (int i = 0; i < kJobs; ++i)
    EXPECT_EQ(read_file(fs::path(remote_.path) / fmt::format("f{}.txt", i)), fmt::format("content {}", i));
}

// Replacing a file on a server that offers POSIX renames: the new file takes the old one's place in
// one step; the folder never goes without the file.
// A folder upload into a folder holding one of its names: the other files go up under names the
// walk saw free, the taken one waits for the user, and the file there stays as it was.
TEST_F(EngineOverSftp, AFolderUploadTakesOnlyTheNamesThatAreFree) {
  const fs::path src = dir_.path() / "photos";
  for (int i = 0; i < 4; ++i)
    write_file(src / fmt::format("p{}.jpg", i), fmt::format("photo {}", i));
  write_file(src / "sub" / "q.jpg", "in a new folder");
  const fs::path dest = fs::path(remote_.path) / "photos";
  write_file(dest / "p2.jpg", "someone's");
  start();
  NewTransfer r;
  r.direction = Direction::Upload;
  r.profile_id = "s";
  r.local_path = src.string();
  r.remote_path = dest.string();
  r.is_dir = true;
  r.conflict_policy = ConflictPolicy::Ask;
  auto folder = engine_->enqueue({r});
  ASSERT_TRUE(folder.has_value());
  const std::string id = (*folder)[0].id;
  std::vector<TransferJob> children;
  ASSERT_TRUE(eventually([&] {
    children = store_->child_jobs(id).value_or(std::vector<TransferJob>{});
    return children.size() == 5 && std::all_of(children.begin(), children.end(), [](const TransferJob& c) {
             return c.state == S::Completed || c.state == S::Conflict;
           });
  }));
  for (const auto& c : children)
    EXPECT_EQ(c.state, c.remote_path.ends_with("/p2.jpg") ? S::Conflict : S::Completed) << c.remote_path;
  for (int i : {0, 1, 3})
    EXPECT_EQ(read_file(dest / fmt::format("p{}.jpg", i)), fmt::format("photo {}", i));
  EXPECT_EQ(read_file(dest / "sub" / "q.jpg"), "in a new folder");
  EXPECT_EQ(read_file(dest / "p2.jpg"), "someone's");
  for (const auto& e : fs::recursive_directory_iterator(dest))
    EXPECT_FALSE(e.path().string().ends_with(".zavpart")) << e.path();
}

// A folder's children take the connections opened for them while they were queued: the server
// never has more open at once than the site's limit (or the limit in all), each child needs no
// connect of its own, and with a limit of one nothing is opened ahead. Where those connects fail (a
// site whose login needs the user), the children connect themselves as they would without them.
TEST_F(EngineOverSftp, AFolderOpensItsChildrensConnectionsWithinTheLimit) {
  Profile other = *store_->seen_profile("s").value();
  other.id = "s2";
  other.name = "Same server";
  ASSERT_TRUE(store_->save_profile(other, 1));
  struct Case {
    const char* name;
    std::uint64_t per_server, concurrent;
    Direction direction;
    bool refuse_unprompted;
    int connections;  // made to each site, and the most open at once
    int unprompted;   // connects of each site asked not to prompt
  };
  const Case cases[] = {
      {"three per server", 3, 10, Direction::Upload, false, 3, 2},
      {"two in all", 6, 2, Direction::Upload, false, 2, 1},
      {"one per server", 1, 10, Direction::Upload, false, 1, 0},
      {"a copy between two sites", 2, 10, Direction::Copy, false, 2, 1},
      {"a site that needs its user", 3, 10, Direction::Upload, true, 3, 2},
  };
  constexpr int kFiles = 12;
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings([&](Settings& s) {
      s.maxPerServer = c.per_server;
      s.maxConcurrent = c.concurrent;
    });
    const fs::path src =
        (c.direction == Direction::Copy ? fs::path(remote_.path) : dir_.path()) / fmt::format("src{}", round);
    const fs::path dest = fs::path(remote_.path) / fmt::format("dest{}", round++);
    for (int i = 0; i < kFiles; ++i)
      write_file(src / fmt::format("f{}.txt", i), fmt::format("file {}", i));
    if (engine_) {
      engine_->shutdown();
      ASSERT_TRUE(eventually([&] { return engine_->tasks_in_flight() == 0; }));
    }
    auto connector = std::make_shared<CountingConnector>(server_, c.refuse_unprompted);
    start(connector);
    NewTransfer r;
    r.direction = c.direction;
    r.profile_id = "s";
    if (c.direction == Direction::Copy) r.dest_profile_id = "s2";
    r.local_path = c.direction == Direction::Copy ? dest.string() : src.string();
    r.remote_path = c.direction == Direction::Copy ? src.string() : dest.string();
    r.is_dir = true;
    auto folder = engine_->enqueue({r});
    ASSERT_TRUE(folder.has_value());
    const std::string id = (*folder)[0].id;
    ASSERT_TRUE(eventually([&] {
      const auto children = store_->child_jobs(id).value_or(std::vector<TransferJob>{});
      // A warm-up may land after the last child ended (small files, a fast server): counted then.
      return children.size() == kFiles &&
             std::all_of(children.begin(), children.end(),
                         [](const TransferJob& j) { return j.state == S::Completed; }) &&
             engine_->warming_count("s") == 0 && engine_->warming_count("s2") == 0;
    }));
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(read_file(dest / fmt::format("f{}.txt", i)), fmt::format("file {}", i));
    Counts& seen = *connector->counts();
    std::lock_guard lock(seen.m);
    for (std::string site : {"s", "s2"}) {
      if (site == "s2" && c.direction != Direction::Copy) continue;
      EXPECT_EQ(seen.made[site], c.connections) << site;
      EXPECT_EQ(seen.most[site], c.connections) << site;
      EXPECT_EQ(seen.unprompted[site], c.unprompted) << site;
    }
  }
}

TEST_F(EngineOverSftp, AReplacedFileIsNeverMissingOnTheServer) {
  const fs::path local = dir_.path() / "new.txt";
  write_file(local, "new content");
  const fs::path remote = fs::path(remote_.path) / "doc.txt";
  write_file(remote, "old content");
  start();
  const std::string id =
      enqueue(Direction::Upload, local.string(), remote.string(), ConflictPolicy::Overwrite);
  ASSERT_TRUE(completed(id)) << job(id).error.value_or("");
  EXPECT_EQ(read_file(remote), "new content");
  std::lock_guard lock(removals_->m);
  EXPECT_EQ(std::count(removals_->paths.begin(), removals_->paths.end(), remote.string()), 0)
      << "the old file was removed first";
}

// A download keeps the permission bits the server reports, less the umask: a private key stays
// private, a script stays runnable.
TEST_F(EngineOverSftp, ADownloadTakesTheServersModeLessTheUmask) {
  const mode_t before = ::umask(022);
  struct Case {
    const char* name;
    mode_t remote, want;
  };
  const Case cases[] = {{"id_key", 0600, 0600}, {"run.sh", 0775, 0755}, {"notes.txt", 0664, 0644}};
  start();
  for (const Case& c : cases) {
    const fs::path remote = fs::path(remote_.path) / c.name;
    write_file(remote, c.name);
    ::chmod(remote.c_str(), c.remote);
    const fs::path local = dir_.path() / "down" / c.name;
    fs::create_directories(local.parent_path());
    const std::string id = enqueue(Direction::Download, local.string(), remote.string());
    ASSERT_TRUE(completed(id)) << c.name << ": " << job(id).error.value_or("");
    struct stat st {};
    ASSERT_EQ(::stat(local.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.want) << c.name;
    EXPECT_EQ(read_file(local), c.name);
  }
  ::umask(before);
}

}  // namespace
}  // namespace zav::test
