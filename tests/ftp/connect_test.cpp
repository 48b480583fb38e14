// Connecting and logging in: the three security modes on vsftpd, the login rules and the texts
// logged, and the failures of opening (time-out, certificates, proxies, refused logins).
#include <gtest/gtest.h>

#include <algorithm>

#include "core/io/memory_stream.hpp"
#include "tests/ftp/ftp_env.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/sshd_server.hpp"

namespace zav::test {
namespace {

// Mixing in TaskRunner gives each test `run`, which drives a client task to its result on the
// test's thread, and lets the fixture itself be handed to connect_ftp as the runner.
class FtpConnect : public testing::Test, public TaskRunner {};

TEST_F(FtpConnect, EachSecurityModeLogsInListsAndTransfers) {
  struct Case {
    VsftpdMode mode;
    const char* protocol;
  };
  for (const Case& c : {Case{VsftpdMode::Plain, "ftp"}, Case{VsftpdMode::ExplicitTls, "ftps"},
                        Case{VsftpdMode::ImplicitTls, "ftps_implicit"}}) {
    SCOPED_TRACE(c.protocol);
    const FtpPeer& peer = vsftpd(c.mode);
    auto fs = connect_ftp(*this, ftp_args(peer, c.protocol));
    ASSERT_TRUE(fs) << fs.error().message() << "\n" << peer.log;
    EXPECT_EQ((*fs)->label(), std::string(c.protocol) + "://root@127.0.0.1:" + std::to_string(peer.port));
    EXPECT_FALSE((*fs)->uses_mlsd());
    PeerTemp temp(peer);
    const std::string file = temp.path + "/a.txt";
    SpanSource src(std::string_view("hello ftp"));
    // Never cancelled; the upload and the download both need a token to be passed.
    CancellationToken token;
    auto up = run((*fs)->upload(file, 0, src, token));
    ASSERT_TRUE(up) << up.error().message();
    auto listed = run((*fs)->list(temp.path));
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "a.txt");
    EXPECT_EQ((*listed)[0].size, 9u);
    BufferSink sink;
    // Starts at offset 6 of the 9 bytes, past "hello ", so only "ftp" may arrive. A client that
    // ignored the offset would deliver the whole text.
    auto down = run((*fs)->download(file, 6, sink, token));
    ASSERT_TRUE(down) << down.error().message();
    EXPECT_EQ(std::string(sink.bytes().begin(), sink.bytes().end()), "ftp");
    // Three data connections have come and gone by now; the control connection must outlive them.
    EXPECT_TRUE((*fs)->is_connected());
  }
}

// Each row gives the peer some quirks and states what the session must settle on: MLSD or not, the
// home folder and the data mode. A quirk may cost its own feature but not the login: "feat500"
// loses only MLSD, "pwd550" still ends with the home "/", and "epsv500" moves from ExtendedPassive
// to Passive.
TEST_F(FtpConnect, LoginRulesOnScriptedServers) {
  struct Case {
    std::vector<std::string> quirks;
    bool mlsd;
    std::string home;
    ftp::FtpDataMode mode;
  };
  for (const Case& c : {
           Case{{}, true, "/", ftp::FtpDataMode::ExtendedPassive},
           Case{{"feat500"}, false, "/", ftp::FtpDataMode::ExtendedPassive},
           Case{{"pwd550"}, true, "/", ftp::FtpDataMode::ExtendedPassive},
           Case{{"user230"}, true, "/", ftp::FtpDataMode::ExtendedPassive},
           Case{{"long_greeting"}, true, "/", ftp::FtpDataMode::ExtendedPassive},
           Case{{"epsv500"}, true, "/", ftp::FtpDataMode::Passive},
           // A 227 naming a private address is reached at the control connection's address.
           Case{{"epsv500", "pasv_private"}, true, "/", ftp::FtpDataMode::Passive},
       }) {
    std::string name;
    for (const auto& q : c.quirks)
      name += q + " ";
    SCOPED_TRACE(name);
    const FtpPeer& peer = pyftpd(c.quirks);
    auto args = ftp_args(peer);
    // The peer's real password is replaced, so this row passes only if the login does not depend
    // on it.
    if (c.quirks == std::vector<std::string>{"user230"}) args.password = "not asked for";
    auto fs = connect_ftp(*this, args);
    ASSERT_TRUE(fs) << fs.error().message();
    EXPECT_EQ((*fs)->uses_mlsd(), c.mlsd);
    EXPECT_EQ(*run((*fs)->home()), c.home);
    EXPECT_EQ((*fs)->data_mode(), c.mode);
    // The folder is new and empty, so its listing must succeed with no entries rather than fail.
    // It also puts the data mode checked above to real use.
    PeerTemp temp(peer);
    auto listed = run((*fs)->list(temp.path));
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_TRUE(listed->empty());
  }
}

// After the login, the binary type, the features, the home folder and the passive probe (its port
// and its listing) go in one write: every command goes out before the first of their replies is read.
TEST_F(FtpConnect, TheSettingsAfterTheLoginGoInOneRoundTrip) {
  // The capture and the debug filter must both be in place before connecting, because the commands
  // and replies examined below are logged during the login.
  LogCapture logs;
  log::set_filter(*log::Filter::parse("debug"));
  auto fs = connect_ftp(*this, ftp_args(vsftpd(VsftpdMode::Plain)));
  ASSERT_TRUE(fs) << fs.error().message();
  const auto debug = logs.messages(log::Level::Debug);
  const auto type = std::find(debug.begin(), debug.end(), "ftp> TYPE I");
  ASSERT_NE(type, debug.end());
  const auto reply =
      std::find_if(type, debug.end(), [](const std::string& m) { return m.starts_with("ftp< "); });
  EXPECT_NE(std::find(type, reply, "ftp> FEAT"), reply);
  EXPECT_NE(std::find(type, reply, "ftp> PWD"), reply);
  EXPECT_NE(std::find(type, reply, "ftp> EPSV"), reply);
  EXPECT_NE(std::find(type, reply, "ftp> LIST /"), reply);
  EXPECT_EQ((*fs)->data_mode(), ftp::FtpDataMode::ExtendedPassive);
  // A home other than "/" shows that PWD's own reply was read for it, although several replies
  // were outstanding at once.
  EXPECT_EQ(*run((*fs)->home()), "/root");
  EXPECT_FALSE((*fs)->uses_mlsd());
}

TEST_F(FtpConnect, AnEmptyUserLogsInAsAnonymous) {
  LogCapture logs;
  auto args = ftp_args(pyftpd());
  // Only the user is emptied; the name put in its place must show up both in the label and in the
  // login line.
  args.user = "";
  auto fs = connect_ftp(*this, args);
  ASSERT_TRUE(fs) << fs.error().message();
  EXPECT_EQ((*fs)->label(), "ftp://anonymous@127.0.0.1:" + std::to_string(args.port));
  auto info = logs.messages(log::Level::Info);
  ASSERT_FALSE(info.empty());
  // Taking the last entry also requires that connecting logs nothing more at Info level after the
  // login line.
  EXPECT_EQ(info.back(), "FTP: logged in as anonymous, home /");
}

TEST_F(FtpConnect, LogsTheCleartextWarningOnlyForPlainFtpAndNeverThePassword) {
  for (const char* protocol : {"ftp", "ftps"}) {
    SCOPED_TRACE(protocol);
    // Made anew for each protocol, so that the warning of the plain round is not counted in the
    // TLS round.
    LogCapture logs;
    log::set_filter(*log::Filter::parse("debug"));
    const bool tls = std::string(protocol) == "ftps";
    auto fs = connect_ftp(*this, ftp_args(pyftpd({}, tls), protocol));
    ASSERT_TRUE(fs) << fs.error().message();
    auto warnings = logs.messages(log::Level::Warn);
    if (tls) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0], "FTP: connection is not encrypted; credentials and data are sent in cleartext");
    }
    // The connecting line must be the first one at Info level. Its port comes from a second pyftpd
    // call, which relies on equal arguments giving the same running peer.
    EXPECT_EQ(logs.messages(log::Level::Info).front(),
              (tls ? "FTPS: connecting to 127.0.0.1:" : "FTP: connecting to 127.0.0.1:") +
                  std::to_string(pyftpd({}, tls).port));
    bool masked = false;
    // Goes through the events of every level, since the commands are logged at debug. `masked`
    // keeps the search from passing merely because no PASS line was logged at all.
    for (const auto& e : logs.events()) {
      EXPECT_EQ(e.message.find(kPeerPassword), std::string::npos) << e.message;
      // Sent as "PASS ****"; the log's own masking may widen the stars.
      masked = masked || e.message.starts_with("ftp> PASS ****");
    }
    EXPECT_TRUE(masked);
  }
}

TEST_F(FtpConnect, OpeningFailures) {
  // Declared outside the table so that it still holds its port while the cases run.
  SilentServer silent;
  struct Case {
    std::string name;
    FtpConnectArgs args;
    ftp::FtpClientOptions options;
    CoreError::Kind kind;
    std::string message;
  };
  auto wrong_password = ftp_args(vsftpd(VsftpdMode::Plain));
  wrong_password.password = "wrong";
  auto mute = ftp_args(vsftpd(VsftpdMode::Plain));
  mute.port = silent.port();
  // Replaces the 20 seconds set by ftp_args, as this case has to wait the whole time-out.
  mute.timeout = std::chrono::seconds(1);
  auto implicit_proxy = ftp_args(vsftpd(VsftpdMode::ImplicitTls), "ftps_implicit");
  // Expecting Invalid rather than Connection means the combination itself is refused, not reported
  // as a proxy that could not be reached.
  implicit_proxy.proxy = ResolvedProxy{ProxyKind::Socks5, "127.0.0.1", 9, std::nullopt, std::nullopt};
  // A protocol name that ftp_args can parse but that FtpFs must turn down.
  auto other = ftp_args(vsftpd(VsftpdMode::Plain), "sftp");
  // An empty message means that only the error's kind is checked. The certificate cases pass
  // default options, which lack the test CA, so the same peers that log in elsewhere must fail
  // here with Tls.
  std::vector<Case> cases = {
      {"refused login", wrong_password, trusting_options(), CoreError::Kind::Auth,
       "authentication failed: the server rejected the credentials"},
      {"no greeting", mute, trusting_options(), CoreError::Kind::Connection,
       "connection error: timed out connecting to 127.0.0.1:" + std::to_string(silent.port())},
      {"implicit through a proxy", implicit_proxy, trusting_options(), CoreError::Kind::Invalid, ""},
      {"not ftp", other, trusting_options(), CoreError::Kind::Invalid, ""},
      {"untrusted certificate",
       ftp_args(vsftpd(VsftpdMode::ExplicitTls), "ftps"),
       {},
       CoreError::Kind::Tls,
       ""},
      {"untrusted implicit",
       ftp_args(vsftpd(VsftpdMode::ImplicitTls), "ftps_implicit"),
       {},
       CoreError::Kind::Tls,
       ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The options are passed explicitly because connect_ftp's default argument would add the test
    // CA and let the certificate cases connect.
    auto fs = connect_ftp(*this, c.args, c.options);
    ASSERT_FALSE(fs);
    EXPECT_EQ(fs.error().kind, c.kind) << fs.error().message();
    if (!c.message.empty()) {
      EXPECT_EQ(fs.error().message(), c.message);
    }
  }
}

}  // namespace
}  // namespace zav::test
