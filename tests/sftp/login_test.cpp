#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/async/runtime.hpp"
#include "core/fs/sftp/ssh_login.hpp"
#include "tests/support/memory_known_hosts.hpp"
#include "tests/support/sshd_server.hpp"

using namespace zav;
using namespace zav::sftp;

namespace {

template <class T>
T block_on(Runtime& rt, Task<T> task) {
  return asio::co_spawn(rt.executor(), std::move(task), asio::use_future).get();
}

TEST(SshLogin, PasswordAccepted) {
  test::SshdServer server;
  Runtime rt;
  auto hosts = std::make_shared<test::MemoryKnownHosts>();
  hosts->trust("127.0.0.1", server.port(), "ssh-ed25519", server.fingerprint("ssh-ed25519"));
  auto r = block_on(rt, ssh_connect_stream(SshTransport{"127.0.0.1", server.port(), -1},
                                           SshAuth{SshAuth::Password{test::kSshPassword}}, "127.0.0.1", "root", hosts,
                                           nullptr, server.port()));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE((*r)->is_connected());
}

}  // namespace
