/*
 * Checks how a login method and an optional secret become an SSH login, and how a site's proxy
 * gets its password. The first step is a plain function that works on its arguments alone. The
 * second is a coroutine that asks the secrets, so its tests also check which keys were looked up.
 */
#include "core/connector/credentials.hpp"

#include <gtest/gtest.h>

#include "tests/connector/connector_fakes.hpp"
#include "tests/net/task_runner.hpp"

namespace zav {
namespace {

TEST(SftpCredentials, ByLoginMethod) {
  using K = CoreError::Kind;
  EXPECT_EQ(sftp_credentials(AuthMode::password(), "pw", "Site"), (SshAuth{SshAuth::Password{"pw"}}));
  EXPECT_EQ(sftp_credentials(AuthMode::ask(), "pw", "Site"), (SshAuth{SshAuth::Password{"pw"}}));
  // For a key file the secret is the passphrase; without one the field stays empty and the login
  // is still valid.
  EXPECT_EQ(sftp_credentials(AuthMode::key_file("/k/id"), "phrase", "Site"),
            (SshAuth{SshAuth::KeyFile{"/k/id", "phrase"}}));
  EXPECT_EQ(sftp_credentials(AuthMode::key_file("/k/id"), std::nullopt, "Site"),
            (SshAuth{SshAuth::KeyFile{"/k/id", std::nullopt}}));
  EXPECT_EQ(sftp_credentials(AuthMode::agent(), "dropped", "Site"), (SshAuth{SshAuth::Agent{}}));

  for (const auto& m : {AuthMode::password(), AuthMode::ask()}) {
    // The name goes into the message as given, so the caller adds " (jump host)" when the password
    // is missing there.
    auto r = sftp_credentials(m, std::nullopt, "Site (jump host)");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::PasswordRequired);
    EXPECT_EQ(r.error().message(), "a password is required for Site (jump host)");
  }
  // Refused even with a secret at hand: the method decides, not the password.
  auto anon = sftp_credentials(AuthMode::anonymous(), "pw", "Site");
  ASSERT_FALSE(anon);
  EXPECT_EQ(anon.error(), CoreError::invalid("SFTP does not support anonymous login"));
}

using test::MapSecrets;

TEST(ResolveProxyCredentials, LooksUpThePasswordOnlyForAUserName) {
  test::TaskRunner run;
  MapSecrets secrets;
  secrets.entries["proxy:s1"] = "proxy-pw";
  Profile site;
  site.id = "s1";

  EXPECT_EQ(run.run(resolve_proxy_credentials(secrets, site)).value(), std::optional<ResolvedProxy>{});
  EXPECT_TRUE(secrets.asked.empty());

  // An empty user name counts as none. The entry for "proxy:s1" exists, yet it is neither asked
  // for nor used.
  site.proxy = ProxyConfig{ProxyKind::Http, "proxy.lan", 3128, std::string("")};
  EXPECT_EQ(run.run(resolve_proxy_credentials(secrets, site)).value(),
            (ResolvedProxy{ProxyKind::Http, "proxy.lan", 3128, std::string(""), std::nullopt}));
  EXPECT_TRUE(secrets.asked.empty());

  site.proxy->username = "me";
  EXPECT_EQ(run.run(resolve_proxy_credentials(secrets, site)).value(),
            (ResolvedProxy{ProxyKind::Http, "proxy.lan", 3128, std::string("me"), std::string("proxy-pw")}));
  EXPECT_EQ(secrets.asked, std::vector<std::string>{"proxy:s1"});

  secrets.entries.clear();
  auto no_password = run.run(resolve_proxy_credentials(secrets, site));
  // A missing proxy password is no error: the proxy is resolved with the user name alone. A
  // failing lookup, checked last, does stop the call.
  ASSERT_TRUE(no_password && *no_password);
  EXPECT_EQ((*no_password)->password, std::nullopt);

  secrets.failure = CoreError::secret("keyring locked");
  EXPECT_EQ(run.run(resolve_proxy_credentials(secrets, site)).error(), CoreError::secret("keyring locked"));
}

}  // namespace
}  // namespace zav
