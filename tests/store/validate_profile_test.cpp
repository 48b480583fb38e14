/*
 * Feeds validate_profile one altered profile per table row and checks either that it passes or
 * that it fails with kind Invalid and exactly the row's message. A row starts from the profile
 * test::make_site builds, which the first row expects to be valid, and a small function then
 * changes it. Rows that break two rules at once pin down which message comes first, so reordering
 * the checks in validate_profile can fail a test here even when each check still works.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/store/profile.hpp"
#include "tests/store/store_fixture.hpp"

namespace zav {
namespace {

Profile sftp_site() {
  return test::make_site("s1", "Site");
}

struct Case {
  // Also the source of the test's name, so two rows must differ in more than spaces or
  // punctuation: "port 0" and "port-0" would both become port_0, and GoogleTest refuses duplicate
  // names.
  const char* what;
  std::function<void(Profile&)> change;
  const char* message;  // nullptr: valid
};

class ValidateProfile : public ::testing::TestWithParam<Case> {};

TEST_P(ValidateProfile, ReportsTheFirstFailingCheck) {
  Profile p = sftp_site();
  GetParam().change(p);
  Status s = validate_profile(p);
  if (!GetParam().message) {
    // The streamed error is evaluated only when the expectation fails, so error() is not called on
    // a status that holds a value.
    EXPECT_TRUE(s.has_value()) << s.error().message();
    return;
  }
  // Ends the test if the profile passed, because the next lines read error().
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().kind, CoreError::Kind::Invalid);
  EXPECT_EQ(s.error().detail, GetParam().message);
}

// Complete jump host and proxy settings. Rows copy them into the profile and spoil a field of the
// copy, so the constants stay intact for the other rows.
const JumpHost kJump{"jump.example.org", 22, "joe", AuthMode::agent()};
const ProxyConfig kProxy{ProxyKind::Socks5, "proxy", 1080, std::nullopt};

// Blank means more than empty: the name row mixes a space, a tab and U+3000, the ideographic
// space. Spaces around a web URL are accepted and a URL of spaces alone passes, but a host with a
// leading space is refused rather than trimmed.
const Case kCases[] = {
    {"plain sftp", [](Profile&) {}, nullptr},
    {"blank name", [](Profile& p) { p.name = " \t\u3000"; }, "profile name is required"},
    {"device not managed, blank host",
     [](Profile& p) {
       // The host is blank too, yet the sign-in message is expected: the device check comes before
       // the host check.
       p.protocol = Protocol::Device;
       p.host = "";
     },
     "your computers come from your organisation sign-in"},
    {"managed device with nothing else",
     [](Profile& p) {
       // Drops what make_site filled in, so a managed device has to pass with just the three
       // fields set below.
       p = Profile{};
       p.name = "PC";
       p.protocol = Protocol::Device;
       p.managed = true;
     },
     nullptr},
    {"blank host", [](Profile& p) { p.host = "  "; }, "host is required"},
    {"leading space in host", [](Profile& p) { p.host = " example.org"; },
     "host must be a hostname or IP address, without spaces or slashes"},
    {"slash in host", [](Profile& p) { p.host = "example.org/x"; },
     "host must be a hostname or IP address, without spaces or slashes"},
    {"port 0", [](Profile& p) { p.port = 0; }, "port must be between 1 and 65535"},
    {"web url in capitals", [](Profile& p) { p.web_url = "HTTPS://Example.org"; }, nullptr},
    {"web url with spaces around", [](Profile& p) { p.web_url = "  https://example.org  "; }, nullptr},
    {"web url of spaces only", [](Profile& p) { p.web_url = "   "; }, nullptr},
    {"web url with ftp scheme", [](Profile& p) { p.web_url = "ftp://example.org"; },
     "website URL must start with http:// or https://"},
    {"web url with inner space", [](Profile& p) { p.web_url = "https://exa mple.org"; },
     "website URL must start with http:// or https://"},
    {"web url too short", [](Profile& p) { p.web_url = "http:/"; },
     "website URL must start with http:// or https://"},
    {"managed sftp, blank user, ask",
     [](Profile& p) {
       p.managed = true;
       p.username = "";
       p.auth = AuthMode::ask();
     },
     nullptr},
    {"anonymous sftp with blank user",
     [](Profile& p) {
       p.username = "";
       p.auth = AuthMode::anonymous();
     },
     "anonymous login is only available for FTP/FTPS"},
    {"anonymous ftp with jump host",
     [](Profile& p) {
       // Anonymous login lifts the need for a user name on FTP, but the jump host and proxy checks
       // still apply.
       p.protocol = Protocol::Ftp;
       p.auth = AuthMode::anonymous();
       p.jump = kJump;
     },
     "jump hosts are only available for SFTP"},
    {"anonymous ftp with proxy on port 0",
     [](Profile& p) {
       p.protocol = Protocol::Ftp;
       p.auth = AuthMode::anonymous();
       p.proxy = kProxy;
       p.proxy->port = 0;
     },
     "the proxy needs a host and port"},
    {"anonymous ftps",
     [](Profile& p) {
       p.protocol = Protocol::Ftps;
       p.username = "";
       p.auth = AuthMode::anonymous();
     },
     nullptr},
    {"blank user", [](Profile& p) { p.username = " "; }, "username is required"},
    {"agent on ftp before proxy checks",
     [](Profile& p) {
       // Two rules are broken and the agent message wins. With a key file on FTP it is the other
       // way round: the row further down expects the proxy message before the key file one.
       p.protocol = Protocol::Ftp;
       p.auth = AuthMode::agent();
       p.proxy = kProxy;
       p.proxy->port = 0;
     },
     "SSH agent login is only available for SFTP"},
    {"jump host on ftp",
     [](Profile& p) {
       p.protocol = Protocol::Ftp;
       p.jump = kJump;
     },
     "jump hosts are only available for SFTP"},
    {"jump host without user",
     [](Profile& p) {
       p.jump = kJump;
       p.jump->username = "";
     },
     "the jump host needs a host, port and user name"},
    {"jump host asking",
     [](Profile& p) {
       p.jump = kJump;
       p.jump->auth = AuthMode::ask();
     },
     "the jump host logs in with a password, key file or SSH agent"},
    {"jump host key file with blank path passes",
     [](Profile& p) {
       p.jump = kJump;
       p.jump->auth = AuthMode::key_file("");
     },
     nullptr},
    {"proxy on s3",
     [](Profile& p) {
       p.protocol = Protocol::S3;
       p.proxy = kProxy;
     },
     "proxies are available for SFTP and FTP sites"},
    {"implicit ftps with blank proxy host",
     [](Profile& p) {
       // An incomplete proxy is reported before the rule that implicit FTPS takes no proxy at all.
       p.protocol = Protocol::FtpsImplicit;
       p.proxy = kProxy;
       p.proxy->host = "";
     },
     "the proxy needs a host and port"},
    {"implicit ftps with proxy",
     [](Profile& p) {
       p.protocol = Protocol::FtpsImplicit;
       p.proxy = kProxy;
     },
     "implicit FTPS cannot go through a proxy; use explicit FTPS"},
    {"ftp key file with proxy on port 0",
     [](Profile& p) {
       p.protocol = Protocol::Ftp;
       p.auth = AuthMode::key_file("/k");
       p.proxy = kProxy;
       p.proxy->port = 0;
     },
     "the proxy needs a host and port"},
    {"ftp key file",
     [](Profile& p) {
       p.protocol = Protocol::Ftp;
       p.auth = AuthMode::key_file("/k");
     },
     "key file authentication is only available for SFTP"},
    {"blank key path", [](Profile& p) { p.auth = AuthMode::key_file(" "); }, "key file path is required"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ValidateProfile, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  // GoogleTest accepts only letters, digits and underscores in these names. The cast matters
  // because isalnum is undefined for negative char values.
  for (const char* c = info.param.what; *c; ++c)
    n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return n;
});

}  // namespace
}  // namespace zav
