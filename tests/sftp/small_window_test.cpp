// Transfers to a server with a small channel window (dropbear's 24 KiB, as routers and NAS boxes
// run it), where the window opens many times per round trip.
#include <gtest/gtest.h>

#include "core/async/cancel.hpp"
#include "core/async/timeout.hpp"
#include "tests/sftp/sftp_env.hpp"
#include "tests/support/pattern_stream.hpp"

namespace zav::test {
namespace {

// The bytes waiting in the outbox once went out only when the 30 s keepalive woke the loop: an
// upload of a few MiB stalled at random, for 30 s each time.
TEST(SftpSmallWindow, UploadsToDropbearNeverWaitForTheKeepalive) {
  DropbearServer server;
  auto hosts = std::make_shared<TestKnownHosts>();
  hosts->trust("127.0.0.1", server.port(), "ssh-ed25519", server.fingerprint());
  auto args = password_args(main_sshd());
  args.port = server.port();
  args.auth = SshAuth{SshAuth::KeyFile{SshTestKeys::get().ed25519, std::nullopt}};
  TaskRunner runner;
  args.host_keys = hosts;
  auto fs = runner.run(sftp::SftpFs::connect(args));
  ASSERT_TRUE(fs) << fs.error().message();
  RemoteTemp temp;
  constexpr std::uint64_t kSize = 32u << 20;
  for (int i = 0; i < 2; ++i) {
    PatternSource source(kSize);
    CancellationToken cancel;
    // Well within one keepalive interval: a stall would take 30 s.
    auto sent = runner.run(with_timeout(
        std::chrono::seconds(20), (*fs)->upload(temp.path + "/big" + std::to_string(i), 0, source, cancel)));
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(*sent, kSize);
  }
  EXPECT_EQ(std::filesystem::file_size(temp.path + "/big1"), kSize);
}

}  // namespace
}  // namespace zav::test
