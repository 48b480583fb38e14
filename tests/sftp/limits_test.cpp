// The server's limits on one SFTP session: its open handles, and a slow uplink.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "core/async/cancel.hpp"
#include "core/net/ssh/ssh_channels.hpp"
#include "core/net/ssh/ssh_connect.hpp"
#include "tests/sftp/sftp_env.hpp"
#include "tests/support/pattern_stream.hpp"
#include "tests/support/throttled_relay.hpp"

namespace zav::test {
namespace {

// sftp-server announces its descriptor limit less a few as its open-handle limit and refuses an
// open beyond it ("Failure"): with 16 descriptors, 30 files read at once need opens to wait.
TEST(SftpLimits, OpensWaitForAFreeHandle) {
  SshdServer server(sftp_server_options("ulimit -n 16; exec /usr/lib/openssh/sftp-server"));
  TaskRunner runner;
  auto fs = runner.run(sftp::SftpFs::connect(password_args(server)));
  ASSERT_TRUE(fs) << fs.error().message();
  ASSERT_GT((*fs)->sftp()->core()->limits().max_handles, 0u);
  ASSERT_LT((*fs)->sftp()->core()->limits().max_handles, 16u);
  RemoteTemp temp;
  constexpr int kFiles = 30;
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(temp.path + "/f" + std::to_string(i)) << "file " << i;
  std::vector<std::future<Result<Bytes>>> reads;
  for (int i = 0; i < kFiles; ++i)
    reads.push_back(asio::co_spawn(runner.runtime().executor(),
                                   (*fs)->preview(temp.path + "/f" + std::to_string(i), 0, 100),
                                   asio::use_future));
  for (int i = 0; i < kFiles; ++i) {
    auto r = reads[i].get();
    ASSERT_TRUE(r) << i << ": " << r.error().message();
    std::string expected = "file " + std::to_string(i);
    EXPECT_EQ(std::string(r->begin(), r->end()), expected);
  }
  // A refused open holds no handle: the limit is not used up by failures.
  for (int i = 0; i < 20; ++i)
    EXPECT_FALSE(runner.run((*fs)->preview(temp.path + "/missing", 0, 10)));
  EXPECT_TRUE(runner.run((*fs)->preview(temp.path + "/f0", 0, 10)));
  runner.run((*fs)->close());
}

// At 2 MB/s up, 16 MiB of writes queued at once took 8 s to leave: each request's time-out ran
// from its queueing, so the upload failed with "SFTP request timed out" after a minute of
// progress (here: a 4 s time-out), and a stat beside it waited behind the whole queue.
TEST(SftpLimits, ASlowUplinkTimesNothingOut) {
  auto& server = main_sshd();
  ThrottledRelay relay(server.port(), 2'000'000);
  auto hosts = std::make_shared<TestKnownHosts>();
  for (const char* alg : {"ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"})
    if (server.has_key(alg)) hosts->trust("127.0.0.1", relay.port(), alg, server.fingerprint(alg));
  ssh::SshConnectArgs a;
  a.auth = SshAuth{SshAuth::Password{kSshPassword}};
  a.route = SshRoute{SshRoute::Direct{}};
  a.host = "127.0.0.1";
  a.port = relay.port();
  a.user = "root";
  a.verifier = hosts;
  a.target = "127.0.0.1:" + std::to_string(relay.port());
  TaskRunner runner;
  auto conns = runner.run(ssh::ssh_connect(a));
  ASSERT_TRUE(conns) << conns.error().message();
  auto channel = runner.run(ssh::open_session_channel(*conns->server));
  ASSERT_TRUE(channel) << channel.error().message();
  ASSERT_TRUE(runner.run(ssh::request_subsystem(*conns->server, channel->get(), "sftp")));
  auto session =
      runner.run(sftp::SftpSession::start(conns->server, channel->release(), std::chrono::seconds(4)));
  ASSERT_TRUE(session) << session.error().message();
  auto fs = std::make_shared<sftp::SftpFs>("slow", *session, conns->server, nullptr);

  RemoteTemp temp;
  constexpr std::uint64_t kSize = 12'000'000;
  PatternSource source(kSize);
  CancellationToken cancel;
  auto upload = asio::co_spawn(runner.runtime().executor(), fs->upload(temp.path + "/up", 0, source, cancel),
                               asio::use_future);
  // Once the upload has filled what it may keep in flight, a listing gets its answer in time.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto listed = runner.run(fs->list(temp.path));
  ASSERT_TRUE(listed) << listed.error().message();
  auto sent = upload.get();
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(*sent, kSize);
  EXPECT_EQ(std::filesystem::file_size(temp.path + "/up"), kSize);
  runner.run(fs->close());
}

}  // namespace
}  // namespace zav::test
