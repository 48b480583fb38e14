// The connector's hooks into the organisation against our fake server: a department site's login
// asked for once per 600 s (by the organisation clock) and its level taken from the answer; a
// computer's call endpoint; and a computer that is offline, waited for by the device backend, then
// reached again after the refresh says it is back.
#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include <future>

#include "core/connector/app_sources.hpp"
#include "core/connector/backend_factories.hpp"
#include "core/connector/connector.hpp"
#include "core/store/store.hpp"
#include "tests/org/org_env.hpp"

namespace zav::test {
namespace {

using desktop::AccessLevel;

class OrgHooks : public OrgFixture {
 protected:
  Result<std::optional<OrgSiteCredentials>> credentials(std::string id) {
    Profile p;
    p.id = std::move(id);
    return block_on(runtime_.executor(), run().org().site_credentials(std::move(p)));
  }
  Result<DeviceEndpoint> endpoint(std::string id) {
    Profile p;
    p.id = std::move(id);
    return block_on(runtime_.executor(), run().org().device_endpoint(std::move(p)));
  }
  std::size_t asked(std::string_view path) {
    std::size_t n = 0;
    for (const std::string& line : fake_org().request_lines())
      n += line == "POST " + std::string(path);
    return n;
  }
};

TEST_F(OrgHooks, DepartmentLoginsAreCachedForTenMinutesAndCarryTheLevel) {
  fake_org().state(R"({"sites":[{"id":"d1","name":"Team","host":"h","level":"full"}]})");
  sign_in();
  const std::string path = "/api/v1/sites/d1/credentials";
  fake_org().script(R"({"method":"POST","path":")" + path +
                    R"(","body":{"username":"ann","secret":"s3cret","level":"read"}})");
  auto got = credentials("org:d1");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(**got, (OrgSiteCredentials{"ann", "s3cret"}));
  EXPECT_EQ(run().org().level("org:d1"), AccessLevel::Read);  // lowered from the refresh's "full"
  EXPECT_EQ(fake_org().requests().back().find("headers")->find("Authorization")->as_string(),
            "Bearer " + std::string(kOrgToken));

  run().clock->advance(std::chrono::seconds(599));
  EXPECT_EQ(**credentials("org:d1"), (OrgSiteCredentials{"ann", "s3cret"}));
  EXPECT_EQ(asked(path), 1u);

  // At 600 s the server is asked again; a level it does not know changes nothing, and missing
  // texts are empty.
  run().clock->advance(std::chrono::seconds(1));
  fake_org().script(R"({"method":"POST","path":")" + path +
                    R"(","body":{"username":"bob","level":"admin"}})");
  EXPECT_EQ(**credentials("org:d1"), (OrgSiteCredentials{"bob", ""}));
  EXPECT_EQ(asked(path), 2u);
  EXPECT_EQ(run().org().level("org:d1"), AccessLevel::Read);

  // A failed request keeps the cache as it was: after the refresh empties it, the failure is
  // answered and the next call asks once more.
  ASSERT_TRUE(run().call("org_refresh").ok);
  fake_org().script(R"({"method":"POST","path":")" + path + R"(","status":403,"body":{"message":"no"}})");
  auto refused = credentials("org:d1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::permission("no"));
  fake_org().script(R"({"method":"POST","path":")" + path + R"(","body":"not an object"})");
  EXPECT_EQ(**credentials("org:d1"), (OrgSiteCredentials{"", ""}));
  EXPECT_EQ(asked(path), 4u);
}

TEST_F(OrgHooks, CredentialRequestsThatCannotBeMade) {
  auto wrong = credentials("sftp:x");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), CoreError::invalid("not a department site"));
  auto signed_out = credentials("org:d1");
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), CoreError::auth("sign in to your organisation to use this site"));

  // "org:" alone asks with an empty piece between "/sites/" and "/credentials".
  sign_in();
  fake_org().script(R"({"method":"POST","path":"/api/v1/sites//credentials","body":{"username":"e"}})");
  EXPECT_EQ(**credentials("org:"), (OrgSiteCredentials{"e", ""}));
}

TEST_F(OrgHooks, DeviceEndpointsNameTheComputerOnTheServer) {
  auto signed_out = endpoint("device:pc1");
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), CoreError::auth("sign in to reach your computers"));
  sign_in();
  run().org().change_session([](desktop::OrgSession& s) { s.server_url = "https://org.example//"; });
  EXPECT_EQ(*endpoint("device:pc1"),
            (DeviceEndpoint{"https://org.example/api/v1/remote/pc1/call", std::string(kOrgToken)}));
  EXPECT_EQ(endpoint("device:")->url, "https://org.example/api/v1/remote//call");
  // A computer id never reaches another path of the server.
  EXPECT_EQ(endpoint("device:../x")->url, "https://org.example/api/v1/remote/..%2Fx/call");
  auto wrong = endpoint("org:pc1");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), CoreError::invalid("not one of your computers"));
}

// The device backend over a client that trusts the test CA (the fake serves TLS from it).
BackendFactories trusting_factories(std::string ca) {
  BackendFactories f = builtin_backend_factories();
  BackendFactory<DeviceConnectArgs> device = f.device;
  f.device = [device, ca](DeviceConnectArgs args) -> Task<Result<RemoteFsPtr>> {
    HttpClientOptions options;
    options.extra_ca_file = ca;
    options.total_timeout = std::chrono::seconds(10);
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    auto client = HttpClient::create(executor, options);
    if (!client) co_return fail(client.error());
    args.client = std::move(*client);
    co_return co_await device(std::move(args));
  };
  return f;
}

TEST_F(OrgHooks, AnOfflineComputerIsWaitedForThenReachedAgainAfterTheRefresh) {
  const std::string machine = "pc-" + std::to_string(::getpid());
  fake_org().state(R"({"offline_machines":[")" + machine + R"("]})");
  fake_org().script(R"({"path":"/api/v1/remote","body":[{"id":")" + machine +
                    R"(","name":"Laptop","online":false}]})");
  sign_in();
  auto connector = Connector::create(
      {store_site_source(run().state->store), secrets_lookup(run().state->secrets), nullptr, run().state->org,
       trusting_factories(fake_org().ca->cert().string()), store_known_hosts(run().state->store)});
  const std::string site = "device:" + machine;
  EXPECT_EQ(run().state->store->get_profile(site)->notes, "Your computer: offline");
  auto offline = block_on(runtime_.executor(), connector->connect(site));
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().is(CoreError::Kind::Connection)) << offline.error().message();
  EXPECT_NE(offline.error().message().find("offline"), std::string::npos) << offline.error().message();

  // The computer comes back; the refresh says so and the site connects.
  fake_org().state(R"({"offline_machines":[]})");
  fake_org().script(R"({"path":"/api/v1/remote","body":[{"id":")" + machine +
                    R"(","name":"Laptop","online":true}]})");
  ASSERT_TRUE(run().call("org_refresh").ok);
  EXPECT_EQ(run().state->store->get_profile(site)->notes, "Your computer: online");
  auto fs = block_on(runtime_.executor(), connector->connect(site));
  ASSERT_TRUE(fs) << fs.error().message();

  // Offline while connected: a call waits as the device backend does, and is answered once the
  // computer is back.
  std::filesystem::create_directories(fake_org().dir.path() / "machines" / machine / "docs");
  fake_org().state(R"({"offline_machines":[")" + machine + R"("]})");
  auto listing =
      std::async(std::launch::async, [&] { return block_on(runtime_.executor(), (*fs)->list("/")); });
  ASSERT_EQ(listing.wait_for(std::chrono::milliseconds(2500)), std::future_status::timeout);
  fake_org().state(R"({"offline_machines":[]})");
  ASSERT_EQ(listing.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  auto entries = listing.get();
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "docs");
  (void)block_on(runtime_.executor(), (*fs)->close());
}

}  // namespace
}  // namespace zav::test
