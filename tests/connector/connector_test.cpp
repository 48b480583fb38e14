// The connector's decisions per protocol, with fakes for the store, the secrets, the organisation
// and the backends (the backends' own connects are tested with their real servers).
#include "core/connector/connector.hpp"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/connector/app_sources.hpp"
#include "core/connector/credentials.hpp"
#include "core/net/http_helpers.hpp"
#include "core/secrets/memory_secret_store.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"
#include "tests/connector/connector_fakes.hpp"
#include "tests/net/task_runner.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/memory_known_hosts.hpp"
#include "tests/support/site_builder.hpp"
#include "tests/support/test_env.hpp"

namespace zav {
namespace {

using namespace std::chrono_literals;
using K = CoreError::Kind;

// The id is fixed to "s1", so the secrets of such a site are found under "profile:s1", "jump:s1"
// and "proxy:s1". Port 22 suits SFTP; tests of other protocols pass their own.
Profile site(Protocol protocol, AuthMode auth, std::uint16_t port = 22) {
  return test::new_site("s1")
      .name("Office")
      .protocol(protocol)
      .host("files.example.org")
      .port(port)
      .user("alice")
      .auth(std::move(auth));
}

class ConnectorTest : public testing::Test {
 protected:
  // First, so they outlive the HTTP clients the recorded arguments hold: the runner, and the
  // app's other worker for the tests that send HTTP clients and FTP sessions there.
  test::TaskRunner runner;
  asio::thread_pool beside{1};
  std::shared_ptr<test::FakeSites> sites = std::make_shared<test::FakeSites>();
  std::shared_ptr<test::MapSecrets> secrets = std::make_shared<test::MapSecrets>();
  std::shared_ptr<test::FakeOrgHooks> hooks = std::make_shared<test::FakeOrgHooks>();
  std::shared_ptr<test::MemoryKnownHosts> known_hosts = std::make_shared<test::MemoryKnownHosts>();
  test::RecordingFactories made;
  // Set to false, the connector gets no hooks at all, which is how it sees an application without
  // an organisation.
  bool with_hooks = true;

  // Every call builds a new connector around the same fakes, so a test can change `with_hooks`,
  // the secrets or the settings between two connects and the next one sees it.
  std::shared_ptr<Connector> connector() {
    return Connector::create(
        {sites, secrets, nullptr, with_hooks ? hooks : nullptr, made.make(), known_hosts});
  }
  // Takes the profile as given and bypasses FakeSites; only tests that call connect(id) need an
  // entry there.
  Result<RemoteFsPtr> connect(const Profile& p) { return runner.run(connector()->connect_site(p)); }
};

TEST_F(ConnectorTest, ConnectTimeoutIsAtLeastThreeSeconds) {
  secrets->entries["profile:s1"] = "pw";
  // Values below the floor are raised and the others kept: 0, 1 and 2 give 3 seconds, 3 stays 3, 4
  // stays 4 and 20 stays 20.
  for (auto [stored, want] : {std::pair{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 4}, {20, 20}}) {
    sites->settings.connectTimeoutSecs = static_cast<std::uint64_t>(stored);
    ASSERT_TRUE(connect(site(Protocol::Sftp, AuthMode::password())));
    EXPECT_EQ(made.sftp->timeout, std::chrono::seconds(want)) << stored;
  }
}

TEST_F(ConnectorTest, LoadsTheSiteByIdAndPassesStoreFailuresOn) {
  secrets->entries["profile:s1"] = "pw";
  sites->sites["s1"] = site(Protocol::Sftp, AuthMode::password());
  auto fs = runner.run(connector()->connect("s1"));
  ASSERT_TRUE(fs);
  // "memory" is the label of the in-memory backend, so the factory's own object came back to the
  // caller.
  EXPECT_EQ((*fs)->label(), "memory");
  EXPECT_EQ(runner.run(connector()->connect("nope")).error(), CoreError::not_found("profile nope"));
  // The connect above filled this slot. Without the reset, the last check could not show that a
  // settings failure stops the connector before it calls a factory.
  made.sftp.reset();
  sites->settings_failure = CoreError::database("disk I/O error");
  EXPECT_EQ(connect(site(Protocol::Sftp, AuthMode::password())).error(),
            CoreError::database("disk I/O error"));
  EXPECT_FALSE(made.sftp);
}

TEST_F(ConnectorTest, SftpLogins) {
  secrets->entries["profile:s1"] = "pw";
  ASSERT_TRUE(connect(site(Protocol::Sftp, AuthMode::password())));
  EXPECT_EQ(made.sftp->auth, (SshAuth{SshAuth::Password{"pw"}}));
  EXPECT_EQ(made.sftp->host, "files.example.org");
  EXPECT_EQ(made.sftp->user, "alice");
  EXPECT_EQ(made.sftp->port, 22);
  // A default route means a direct connection, with neither proxy nor jump host.
  EXPECT_EQ(made.sftp->route, SshRoute{});
  // Compares the pointers: the backend must get the very same known hosts object, not another one
  // with equal content.
  EXPECT_EQ(made.sftp->host_keys, known_hosts);

  // A key file may have no passphrase, so a missing secret is no error here; it reaches the
  // backend as nullopt. The same gap under `ask` is refused in the next check, and the error names
  // the site.
  secrets->entries.clear();
  ASSERT_TRUE(connect(site(Protocol::Sftp, AuthMode::key_file("/keys/id_ed25519"))));
  EXPECT_EQ(made.sftp->auth, (SshAuth{SshAuth::KeyFile{"/keys/id_ed25519", std::nullopt}}));

  EXPECT_EQ(connect(site(Protocol::Sftp, AuthMode::ask())).error(), CoreError::password_required("Office"));
  EXPECT_EQ(connect(site(Protocol::Sftp, AuthMode::anonymous())).error(),
            CoreError::invalid("SFTP does not support anonymous login"));

  // Forgets the earlier lookups, so the empty list below speaks for the agent login alone.
  secrets->asked.clear();
  ASSERT_TRUE(connect(site(Protocol::Sftp, AuthMode::agent())));
  EXPECT_EQ(made.sftp->auth, (SshAuth{SshAuth::Agent{}}));
  EXPECT_TRUE(secrets->asked.empty());
}

TEST_F(ConnectorTest, SftpRoutes) {
  // One secret per role, told apart by the prefix before the site's id. The three values differ so
  // that a mix-up between login, jump host and proxy would show.
  secrets->entries = {{"profile:s1", "pw"}, {"jump:s1", "jump-pw"}, {"proxy:s1", "proxy-pw"}};
  Profile p = site(Protocol::Sftp, AuthMode::password());
  p.proxy = ProxyConfig{ProxyKind::Socks5, "socks.lan", 1080, std::string("pu")};
  const ResolvedProxy proxy{ProxyKind::Socks5, "socks.lan", 1080, std::string("pu"), std::string("proxy-pw")};
  ASSERT_TRUE(connect(p));
  EXPECT_EQ(made.sftp->route, (SshRoute{SshRoute::Proxy{proxy}}));

  p.jump = JumpHost{"bastion.lan", 2222, "jumper", AuthMode::password()};
  ASSERT_TRUE(connect(p));
  // With both set, the proxy moves into the jump route: the connection goes through the proxy to
  // bastion.lan and from there to the site. The jump host has its own user, port and password.
  EXPECT_EQ(made.sftp->route,
            (SshRoute{SshRoute::Jump{
                JumpRoute{"bastion.lan", "jumper", proxy, SshAuth{SshAuth::Password{"jump-pw"}}, 2222}}}));

  // A jump host on the agent is not looked up; its missing password names the jump host.
  secrets->asked.clear();
  p.proxy.reset();
  p.jump->auth = AuthMode::agent();
  ASSERT_TRUE(connect(p));
  // The proxy is gone and the jump host uses the agent, so the site's own password is the only
  // secret left to ask for.
  EXPECT_EQ(secrets->asked, std::vector<std::string>{"profile:s1"});
  EXPECT_EQ(std::get<SshRoute::Jump>(made.sftp->route.via).jump.auth, SshAuth{SshAuth::Agent{}});

  // While "jump:s1" exists, `ask` would find "jump-pw" and connect, so it has to go before the
  // missing password can be tested.
  secrets->entries.erase("jump:s1");
  p.jump->auth = AuthMode::ask();
  EXPECT_EQ(connect(p).error(), CoreError::password_required("Office (jump host)"));
  // The site itself still has a valid password login, so this refusal comes from the jump host,
  // which follows the same rules as an SFTP site.
  p.jump->auth = AuthMode::anonymous();
  EXPECT_EQ(connect(p).error(), CoreError::invalid("SFTP does not support anonymous login"));
}

TEST_F(ConnectorTest, FtpLogins) {
  secrets->entries = {{"profile:s1", "pw"}, {"proxy:s1", "proxy-pw"}};
  Profile p = site(Protocol::Ftps, AuthMode::password(), 21);
  // The proxy has an empty user name. Its password is therefore not looked up, and the resolved
  // proxy holds nullopt although "proxy:s1" has an entry.
  p.proxy = ProxyConfig{ProxyKind::Http, "proxy.lan", 3128, std::string("")};
  ASSERT_TRUE(connect(p));
  EXPECT_EQ(made.ftp->user, "alice");
  EXPECT_EQ(made.ftp->password, "pw");
  EXPECT_EQ(to_text(made.ftp->protocol), "ftps");
  EXPECT_TRUE(made.ftp->passive);
  EXPECT_EQ(made.ftp->proxy,
            (ResolvedProxy{ProxyKind::Http, "proxy.lan", 3128, std::string(""), std::nullopt}));

  p.passive_mode = false;
  p.protocol = Protocol::FtpsImplicit;
  ASSERT_TRUE(connect(p));
  EXPECT_FALSE(made.ftp->passive);
  EXPECT_EQ(to_text(made.ftp->protocol), "ftps_implicit");

  secrets->asked.clear();
  Profile anon = site(Protocol::Ftp, AuthMode::anonymous(), 21);
  ASSERT_TRUE(connect(anon));
  // An anonymous login replaces the user name stored in the site, "alice", and uses a fixed
  // password without asking the secrets.
  EXPECT_EQ(made.ftp->user, "anonymous");
  EXPECT_EQ(made.ftp->password, kAnonymousFtpPassword);
  EXPECT_EQ(kAnonymousFtpPassword.size(), 13u);
  EXPECT_TRUE(secrets->asked.empty());

  // A password for the site is stored at this point, so the refusal is about the login method and
  // not about a missing secret.
  for (auto m : {AuthMode::key_file("/k"), AuthMode::agent()})
    EXPECT_EQ(connect(site(Protocol::Ftp, m, 21)).error(),
              CoreError::invalid("key files and SSH agents are only supported for SFTP"));
  secrets->entries.clear();
  EXPECT_EQ(connect(site(Protocol::Ftp, AuthMode::ask(), 21)).error(),
            CoreError::password_required("Office"));
}

TEST_F(ConnectorTest, WebDavAddressesAndLogins) {
  test::LogCapture logs;
  secrets->entries["profile:s1"] = "pw";
  Profile p = site(Protocol::Webdavs, AuthMode::password(), 443);
  p.host = " dav.example.org/ ";
  ASSERT_TRUE(connect(p));
  EXPECT_EQ(made.webdav->base_url, "https://dav.example.org");
  EXPECT_EQ(made.webdav->user, "alice");
  EXPECT_EQ(made.webdav->password, "pw");
  ASSERT_TRUE(made.webdav->client);
  EXPECT_EQ(made.webdav->client->options().user_agent, "ZAV-Courier/0.3.7");
  EXPECT_EQ(made.webdav->client->options().connect_timeout, 20s);
  EXPECT_EQ(made.webdav->client->options().read_timeout, 120s);
  EXPECT_EQ(made.webdav->client->options().idle_connection_age, 60s);
  // There is no limit on a whole request, since a large file may rightly take longer than any
  // fixed time. The limits above cover connecting and reading.
  EXPECT_EQ(made.webdav->client->options().total_timeout, std::nullopt);
  EXPECT_TRUE(logs.messages(log::Level::Warn).empty());

  p.protocol = Protocol::Webdav;
  p.port = 8080;
  ASSERT_TRUE(connect(p));
  EXPECT_EQ(made.webdav->base_url, "http://dav.example.org:8080");
  // The list holds exactly one message although two connects were made: the https one before it
  // added no warning.
  EXPECT_EQ(logs.messages(log::Level::Warn),
            std::vector<std::string>{
                "WebDAV: connection is not encrypted; credentials and data are sent in cleartext"});
  EXPECT_EQ(logs.messages(log::Level::Info).back(), "WebDAV: connecting to http://dav.example.org:8080");

  secrets->asked.clear();
  p.auth = AuthMode::anonymous();
  ASSERT_TRUE(connect(p));
  // Unlike FTP, an anonymous WebDAV login keeps the site's user name and only empties the
  // password.
  EXPECT_EQ(made.webdav->password, "");
  EXPECT_EQ(made.webdav->user, "alice");
  EXPECT_TRUE(secrets->asked.empty());

  // The agent cannot supply a WebDAV password, and the answer is "password required", where FTP
  // calls the same choice invalid input.
  p.auth = AuthMode::agent();
  EXPECT_EQ(connect(p).error(), CoreError::password_required("Office"));
}

TEST_F(ConnectorTest, S3EndpointsAndSecret) {
  test::LogCapture logs;
  secrets->entries["profile:s1"] = "secret-key";
  // Port 9000 selects plain http and stays in the endpoint. The user name serves as the access key
  // and the stored secret as the secret key, and a region of blanks counts as none, which gives
  // "us-east-1".
  Profile p = site(Protocol::S3, AuthMode::password(), 9000);
  p.host = "minio.lan/";
  p.region = "  ";
  ASSERT_TRUE(connect(p));
  EXPECT_EQ(made.s3->endpoint, "minio.lan:9000");
  EXPECT_EQ(made.s3->scheme, "http");
  EXPECT_EQ(made.s3->region, "us-east-1");
  EXPECT_EQ(made.s3->access_key, "alice");
  EXPECT_EQ(made.s3->secret_key, "secret-key");
  EXPECT_FALSE(made.s3->public_service);
  EXPECT_TRUE(made.s3->client);
  EXPECT_EQ(logs.messages(log::Level::Info).back(), "S3: connecting to minio.lan:9000");

  // The contrast to the server above: port 443 selects https and drops out of the endpoint, the
  // amazonaws.com host marks the public service, and the region loses its blanks.
  p.host = "s3.eu-west-1.amazonaws.com";
  p.port = 443;
  p.region = " eu-west-1 ";
  p.auth = AuthMode::key_file("/unused");  // its secret serves as the secret key
  ASSERT_TRUE(connect(p));
  EXPECT_EQ(made.s3->endpoint, "s3.eu-west-1.amazonaws.com");
  EXPECT_EQ(made.s3->scheme, "https");
  EXPECT_EQ(made.s3->region, "eu-west-1");
  EXPECT_TRUE(made.s3->public_service);

  // Empties the slot filled above, so that the check after the loop can show that neither refused
  // login reached the factory.
  made.s3.reset();
  for (auto m : {AuthMode::anonymous(), AuthMode::agent()}) {
    p.auth = m;
    EXPECT_EQ(connect(p).error(), CoreError::password_required("Office"));
  }
  EXPECT_FALSE(made.s3);  // refused before any request
}

TEST_F(ConnectorTest, HttpClientsRunWhereTheAppSays) {
  secrets->entries["profile:s1"] = "pw";
  int asked = 0;
  ConnectorParts parts{sites, secrets, nullptr, hooks, made.make(), known_hosts};
  // Counts how often the connector asks for the executor. The count is read after each connect to
  // see which protocols use the other worker.
  parts.http_executor = [&] {
    ++asked;
    return asio::any_io_executor(beside.get_executor());
  };
  // An FTP session is made on that worker too: its strand, and so its exchanges, live there.
  std::optional<asio::any_io_executor> ftp_made_on;
  // Replaces the recording factory, because the question here is where the coroutine runs and not
  // what it is handed. The optional stays empty if the factory is never called.
  parts.factories.ftp = [&ftp_made_on](FtpConnectArgs) -> Task<Result<RemoteFsPtr>> {
    ftp_made_on = co_await asio::this_coro::executor;
    co_return RemoteFsPtr(test::MemoryFs::make());
  };
  auto c = Connector::create(parts);
  ASSERT_TRUE(runner.run(c->connect_site(site(Protocol::Webdavs, AuthMode::password(), 443))));
  ASSERT_TRUE(runner.run(c->connect_site(site(Protocol::S3, AuthMode::password(), 9000))));
  EXPECT_EQ(asked, 2);  // once per connection
  ASSERT_TRUE(runner.run(c->connect_site(site(Protocol::Sftp, AuthMode::password()))));
  // Still 2: an SFTP connect does not ask for the executor, so the rise to 3 below belongs to FTP
  // alone.
  EXPECT_EQ(asked, 2);
  ASSERT_TRUE(runner.run(c->connect_site(site(Protocol::Ftp, AuthMode::password(), 21))));
  EXPECT_EQ(asked, 3);
  ASSERT_TRUE(ftp_made_on);
  // Executors compare equal only when they refer to the same context in the same form, so one from
  // the test's own runner would fail here.
  EXPECT_TRUE(*ftp_made_on == asio::any_io_executor(beside.get_executor()));
}

TEST_F(ConnectorTest, DeviceSites) {
  hooks->endpoint = DeviceEndpoint{"https://org.example/api/v1/remote/pc7/call", "session-token"};
  Profile p = site(Protocol::Device, AuthMode::password());
  p.id = "device:pc7";
  p.managed = true;  // the device path wins
  ASSERT_TRUE(connect(p));
  EXPECT_EQ(made.device->endpoint, "https://org.example/api/v1/remote/pc7/call");
  EXPECT_EQ(made.device->token, "session-token");
  EXPECT_EQ(made.device->label, "Office");
  EXPECT_TRUE(made.device->client);
  // One call, with the id passed on whole, prefix included. Though the site is managed,
  // site_credentials was not asked.
  EXPECT_EQ(hooks->calls, std::vector<std::string>{"device_endpoint:device:pc7"});
  // The site is set to a password login, yet no secret is read: the token from the hook is the
  // whole login.
  EXPECT_TRUE(secrets->asked.empty());

  made.failure = CoreError::connection("the computer did not answer");
  EXPECT_EQ(connect(p).error(), CoreError::connection("the computer did not answer"));
  // `made.failure` is still set from the step before. Getting the hook's error instead shows that
  // the endpoint is fetched before the backend is made.
  hooks->endpoint = fail(CoreError::auth("sign in to reach your computers"));
  EXPECT_EQ(connect(p).error(), CoreError::auth("sign in to reach your computers"));
  with_hooks = false;
  EXPECT_EQ(connect(p).error(), CoreError::auth("sign in to your organisation to reach your computers"));
}

TEST_F(ConnectorTest, DepartmentSites) {
  // The site's id has a prefix of its own, so the full key is "profile:" plus "org:d1". This
  // password is the fallback used further down.
  secrets->entries["profile:org:d1"] = "own-pw";
  Profile p = site(Protocol::Sftp, AuthMode::key_file("/keys/id"));
  p.id = "org:d1";
  p.managed = true;
  // These credentials replace both the user and the login method: the site asks for a key file,
  // but the backend gets a password login as "dept-user".
  hooks->credentials = std::optional<OrgSiteCredentials>(OrgSiteCredentials{"dept-user", "dept-secret"});
  ASSERT_TRUE(connect(p));
  EXPECT_EQ(made.sftp->user, "dept-user");
  EXPECT_EQ(made.sftp->auth, (SshAuth{SshAuth::Password{"dept-secret"}}));
  EXPECT_TRUE(secrets->asked.empty());
  EXPECT_EQ(p.username, "alice");  // the caller's record is untouched

  // No credentials from the organisation: the site's own login.
  hooks->credentials = std::optional<OrgSiteCredentials>{};
  // Switched from the key file so that "own-pw" arrives as a password; with the key file it would
  // serve as the passphrase.
  p.auth = AuthMode::password();
  ASSERT_TRUE(connect(p));
  EXPECT_EQ(made.sftp->user, "alice");
  EXPECT_EQ(made.sftp->auth, (SshAuth{SshAuth::Password{"own-pw"}}));

  hooks->credentials = fail(CoreError::auth("sign in to your organisation to use this site"));
  EXPECT_EQ(connect(p).error(), CoreError::auth("sign in to your organisation to use this site"));
  // Without hooks a managed site is refused and does not fall back to its own login, although
  // "own-pw" is still stored.
  with_hooks = false;
  EXPECT_EQ(connect(p).error(), CoreError::auth("sign in to your organisation to use this site"));
}

TEST_F(ConnectorTest, FailuresBeforeAnyBackend) {
  secrets->failure = CoreError::secret("the keyring is locked");
  EXPECT_EQ(connect(site(Protocol::Sftp, AuthMode::password())).error(),
            CoreError::secret("the keyring is locked"));
  // The secret is read before the backend is made, so a locked keyring ends the connect without a
  // factory being called.
  EXPECT_FALSE(made.sftp);

  secrets->failure.reset();
  secrets->entries["profile:s1"] = "pw";
  // The backend's error must come through unchanged, since the caller needs the host, algorithm
  // and fingerprint in it to ask about the key.
  made.failure = CoreError::host_key_unknown("files.example.org:22", "ssh-ed25519", "SHA256:abc");
  EXPECT_EQ(connect(site(Protocol::Sftp, AuthMode::password())).error(), *made.failure);

  // A protocol without a backend in this build says so.
  auto bare = Connector::create({sites, secrets, nullptr, nullptr, BackendFactories{}, known_hosts});
  auto r = runner.run(bare->connect_site(site(Protocol::Ftp, AuthMode::password(), 21)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::invalid("connecting to ftp sites is not available in this build"));
}

// Uses the real Store and Secrets through their adapters, with only the backends faked. It checks
// that the ids, secret keys and settings written by the application are the ones the connector
// reads.
TEST_F(ConnectorTest, ReadsTheStoreAndTheSecretsOfTheApplication) {
  test::TempDir dir;
  auto store = Store::open_file(dir.path() / "zav.db");
  ASSERT_TRUE(store) << store.error().message();
  ASSERT_TRUE((*store)->save_profile(site(Protocol::Sftp, AuthMode::password()), 1));
  Settings settings;
  // Seven lies above the three-second floor, so it must reach the backend as it is.
  settings.connectTimeoutSecs = 7;
  ASSERT_TRUE((*store)->save_settings(settings));
  auto keyring = std::make_shared<MemorySecretStore>();
  auto app_secrets = std::make_shared<Secrets>(keyring);
  auto c = Connector::create({store_site_source(*store), secrets_lookup(app_secrets), nullptr, nullptr,
                              made.make(), store_known_hosts(*store)});

  EXPECT_EQ(runner.run(c->connect("s1")).error(), CoreError::password_required("Office"));
  // Typed by the user and remembered for this run only: enough to connect.
  app_secrets->remember("profile:s1", "typed");
  ASSERT_TRUE(runner.run(c->connect("s1")));
  EXPECT_EQ(made.sftp->auth, (SshAuth{SshAuth::Password{"typed"}}));
  EXPECT_EQ(made.sftp->timeout, 7s);
  // Drops the typed password, so the next connect can succeed only with the one from the keyring.
  app_secrets->forget("profile:s1");
  ASSERT_TRUE(keyring->set("profile:s1", "stored"));
  ASSERT_TRUE(runner.run(c->connect("s1")));
  EXPECT_EQ(made.sftp->auth, (SshAuth{SshAuth::Password{"stored"}}));
  EXPECT_EQ(runner.run(c->connect("gone")).error().kind, K::NotFound);
}

}  // namespace
}  // namespace zav
