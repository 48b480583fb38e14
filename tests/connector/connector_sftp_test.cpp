// The connector with this build's backends end to end: saved sites in a real Store, secrets through
// Secrets, an SFTP site on a real sshd, reached directly and through the real SOCKS5 proxies, and an
// FTP site on a real vsftpd.
#include <gtest/gtest.h>

#include "core/connector/app_sources.hpp"
#include "core/connector/connector.hpp"
#include "core/secrets/memory_secret_store.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"
#include "tests/net/task_runner.hpp"
#include "tests/support/ftp_servers.hpp"
#include "tests/support/proxy_servers.hpp"
#include "tests/support/site_builder.hpp"
#include "tests/support/sshd_server.hpp"
#include "tests/support/test_env.hpp"

namespace zav {
namespace {

test::SshdOptions one_host_key() {
  test::SshdOptions o;
  o.host_keys = {"ed25519"};  // the key the client meets is known in advance
  return o;
}

// The server is built on the first call and shared by all later ones, so tests may read its port
// and fingerprint at any time but must not rely on having it to themselves.
const test::SshdServer& sshd() {
  static test::SshdServer server(one_host_key());
  return server;
}

class ConnectorWithBackends : public testing::Test {
 protected:
  // The members are declared in the order they depend on each other: the store's file lies in
  // `dir`, and the connector takes the store and the secrets. Reordering them would use a member
  // before it is initialised.
  test::TaskRunner runner;
  test::TempDir dir;
  std::shared_ptr<Store> store = *Store::open_file(dir.path() / "zav.db");
  std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();
  std::shared_ptr<Secrets> secrets = std::make_shared<Secrets>(keyring);
  std::shared_ptr<Connector> connector =
      Connector::create({store_site_source(store), secrets_lookup(secrets), nullptr, nullptr,
                         builtin_backend_factories(), store_known_hosts(store)});

  Profile sftp_site() {
    return test::new_site("s1").name("Test server").host("127.0.0.1").port(sshd().port()).user("root");
  }
  // ASSERT_TRUE needs a function returning void. When it fails it leaves only this helper: the
  // failure is recorded and the calling test runs on.
  void save(const Profile& p) { ASSERT_TRUE(store->save_profile(p, 1)); }
  // The entry must use the same host and port as sftp_site(), and the one key type the server was
  // given, or the connect still meets an unknown key.
  void trust_server() {
    ASSERT_TRUE(store->trust_host_key(
        {"127.0.0.1", sshd().port(), "ssh-ed25519", sshd().fingerprint("ssh-ed25519"), 1}));
  }
  Result<RemoteFsPtr> connect() { return runner.run(connector->connect("s1")); }
};

// Each step removes one obstacle, so the order matters: first no password, then a password but an
// untrusted host key, then both in place.
TEST_F(ConnectorWithBackends, SftpSiteFromTheStore) {
  save(sftp_site());
  EXPECT_EQ(connect().error(), CoreError::password_required("Test server"));

  // The key is "profile:" plus the site's id, the one the connector asks for when it logs in to
  // "s1".
  ASSERT_TRUE(keyring->set("profile:s1", test::kSshPassword));
  auto unknown = connect();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, CoreError::Kind::HostKeyUnknown);
  EXPECT_EQ(unknown.error().fingerprint, sshd().fingerprint("ssh-ed25519"));

  trust_server();
  auto fs = connect();
  ASSERT_TRUE(fs) << fs.error().message();
  EXPECT_EQ((*fs)->label(), "sftp://root@127.0.0.1:" + std::to_string(sshd().port()));
  EXPECT_TRUE((*fs)->is_connected());
  // `listed` tells whether the call worked, `*listed` whether its answer holds an entry.
  auto listed = runner.run((*fs)->stat("/"));
  ASSERT_TRUE(listed && *listed);
  EXPECT_TRUE(runner.run((*fs)->close()));
}

// The password and the host key are in place from the start, so a failure here points to the way
// through the proxy.
TEST_F(ConnectorWithBackends, SftpSiteThroughSocks5Proxies) {
  const test::ProxyServers& proxies = test::proxy_servers();
  ASSERT_TRUE(keyring->set("profile:s1", test::kSshPassword));
  trust_server();
  Profile p = sftp_site();
  // The open proxy is used without a user name and the other one with kProxyUser, so both SOCKS5
  // greetings are covered. The proxy password is remembered in both rounds.
  for (std::uint16_t port : {proxies.socks_open, proxies.dante_login}) {
    p.proxy = ProxyConfig{
        ProxyKind::Socks5, "127.0.0.1", port,
        port == proxies.dante_login ? std::optional<std::string>(test::kProxyUser) : std::nullopt};
    save(p);
    secrets->remember("proxy:s1", test::kProxyPassword);
    auto fs = connect();
    ASSERT_TRUE(fs) << port << ": " << fs.error().message();
    EXPECT_TRUE((*fs)->is_connected());
    EXPECT_TRUE(runner.run((*fs)->close()));
  }
  // A wrong proxy password stops at the proxy.
  secrets->remember("proxy:s1", "wrong");
  // The store still holds the site saved in the last round, the one with the proxy that wants a
  // login, so the wrong password is really sent.
  EXPECT_EQ(connect().error(), CoreError::auth("the proxy rejected the user name or password"));
}

TEST_F(ConnectorWithBackends, FtpSiteFromTheStore) {
  Profile p = sftp_site();
  p.protocol = Protocol::Ftp;
  // Only the protocol and the port change; the id stays "s1", so the same secret key applies.
  // There is no host key to trust in plain FTP, so a password is enough.
  p.port = test::vsftpd(test::VsftpdMode::Plain).port;
  save(p);
  EXPECT_EQ(connect().error().kind, CoreError::Kind::PasswordRequired);
  ASSERT_TRUE(keyring->set("profile:s1", test::kFtpPassword));
  auto fs = connect();
  ASSERT_TRUE(fs) << fs.error().message();
  EXPECT_EQ((*fs)->label(), "ftp://root@127.0.0.1:" + std::to_string(p.port));
  // A listing needs a data connection as well, so this goes further than the login on the control
  // connection.
  EXPECT_TRUE(runner.run((*fs)->list("/")));
  EXPECT_TRUE(runner.run((*fs)->close()));
}

}  // namespace
}  // namespace zav
