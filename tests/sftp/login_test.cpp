// Logins of every kind and the host-key checks, against real sshd servers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "core/async/timeout.hpp"
#include "core/net/ssh/ssh_login.hpp"
#include "tests/sftp/sftp_env.hpp"
#include "tests/support/proxy_servers.hpp"

namespace zav::test {
namespace {

using sftp::SftpFs;

// Answers every question with the given answers (none: the user cancelled) and records it.
class ScriptedPrompter : public Prompter {
 public:
  // The answers are fixed for the prompter's lifetime and ignore how many prompts arrive, so a
  // test has to supply as many strings as its server asks questions.
  explicit ScriptedPrompter(std::optional<std::vector<std::string>> answers) : answers_(std::move(answers)) {}
  // Returning the member copies it, so a second question would get the same answers again. Each
  // call adds one entry to `servers`, even one without prompts, which makes an empty `servers`
  // proof that nobody was asked.
  Task<std::optional<std::vector<std::string>>> ask(std::string server, std::string, std::string,
                                                    std::vector<PromptItem> prompts) override {
    servers.push_back(server);
    asked += static_cast<int>(prompts.size());
    co_return answers_;
  }
  std::vector<std::string> servers;
  // Counts prompts, not calls: one call with two prompts adds 2 here but a single entry to
  // `servers`.
  int asked = 0;

 private:
  std::optional<std::vector<std::string>> answers_;
};

// Inheriting from TaskRunner lets a test body call run() directly. GoogleTest builds a new fixture
// object for each test, so no runner state passes from one test to the next.
class SftpLogin : public ::testing::Test, public TaskRunner {
 protected:
  // Replaces whatever store `args` carried, including the trusting one that password_args() puts
  // there, so the `hosts` argument alone decides which host keys are accepted. `args` is a copy,
  // and callers can reuse theirs for several connects.
  Result<std::shared_ptr<SftpFs>> connect(SftpConnectArgs args, std::shared_ptr<TestKnownHosts> hosts) {
    args.host_keys = std::move(hosts);
    return run(SftpFs::connect(std::move(args)));
  }
  // Starts from password_args(), so the user, the direct route, the time-out and the trusted host
  // keys stay as they are there; the credentials alone change.
  static SftpConnectArgs with_auth(SshAuth auth, const SshdServer& server) {
    auto a = password_args(server);
    a.auth = std::move(auth);
    return a;
  }
};

struct AuthCase {
  const char* what;
  SshAuth auth;
  // Compared as a prefix, because the key-file messages carry on after "cannot load key file ".
  const char* error;  // nullptr: accepted
};

// Each row makes a connection of its own to the same sshd. A refused row must also be of kind
// Auth, so a key file that cannot be loaded counts as a failed login just like a rejected
// password.
TEST_F(SftpLogin, CredentialsOfEveryKind) {
  const auto& keys = SshTestKeys::get();
  const AuthCase cases[] = {
      {"password", SshAuth{SshAuth::Password{kSshPassword}}, nullptr},
      {"wrong password", SshAuth{SshAuth::Password{"nope"}},
       "authentication failed: the server rejected the credentials"},
      {"ed25519 key", SshAuth{SshAuth::KeyFile{keys.ed25519, std::nullopt}}, nullptr},
      {"ecdsa key", SshAuth{SshAuth::KeyFile{keys.ecdsa, std::nullopt}}, nullptr},
      {"rsa key with passphrase", SshAuth{SshAuth::KeyFile{keys.rsa_pass, kKeyPassphrase}}, nullptr},
      {"rsa key without its passphrase", SshAuth{SshAuth::KeyFile{keys.rsa_pass, std::nullopt}},
       "authentication failed: cannot load key file "},
      {"rsa key with a wrong passphrase", SshAuth{SshAuth::KeyFile{keys.rsa_pass, "wrong"}},
       "authentication failed: cannot load key file "},
      {"missing key file", SshAuth{SshAuth::KeyFile{keys.dir + "/absent", std::nullopt}},
       "authentication failed: cannot load key file "},
      {"key not authorised", SshAuth{SshAuth::KeyFile{keys.unauthorized, std::nullopt}},
       "authentication failed: the server rejected the credentials"},
  };
  auto& server = main_sshd();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fs = connect(with_auth(c.auth, server), trusting(server));
    if (!c.error) {
      ASSERT_TRUE(fs) << fs.error().message();
      EXPECT_TRUE((*fs)->is_connected());
      EXPECT_EQ((*fs)->label(), "sftp://root@127.0.0.1:" + std::to_string(server.port()));
    } else {
      // ASSERT rather than EXPECT: the lines below read fs.error(), which has no meaning when the
      // login unexpectedly succeeded.
      ASSERT_FALSE(fs);
      EXPECT_TRUE(fs.error().message().starts_with(c.error)) << fs.error().message();
      EXPECT_EQ(fs.error().kind, CoreError::Kind::Auth);
    }
  }
}

// One agent goes through four states: empty, a certificate only, a refused key before an accepted
// one, and a socket path where nothing listens. SSH_AUTH_SOCK belongs to the whole process, so it
// is unset at the end to keep this agent out of later tests.
TEST_F(SftpLogin, AgentKeysAreOfferedInTurn) {
  const auto& keys = SshTestKeys::get();
  SshAgent agent;
  setenv("SSH_AUTH_SOCK", agent.socket_path().c_str(), 1);
  auto& server = main_sshd();
  auto args = with_auth(SshAuth{SshAuth::Agent{}}, server);

  auto empty = connect(args, trusting(server));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(),
            "authentication failed: the SSH agent holds no keys; add one with ssh-add");

  // The agent is no longer empty, so the failure has to be the server's rejection and not the
  // "holds no keys" message.
  agent.add_certificate_only(keys.ed25519);
  auto certs = connect(args, trusting(server));
  ASSERT_FALSE(certs);
  EXPECT_EQ(certs.error().message(), "authentication failed: the server rejected the credentials");

  // Emptied first so that the certificate is not among the identities. The unauthorised key is
  // added before the good one: the login passes only if a refusal makes the client go on to the
  // next key.
  agent.remove_all();
  agent.add_key(keys.unauthorized);
  agent.add_key(keys.ed25519);
  auto second = connect(args, trusting(server));
  EXPECT_TRUE(second) << second.error().message();

  // The variable is set but names a socket that does not exist, which must be reported as an agent
  // error and not as an agent without keys.
  setenv("SSH_AUTH_SOCK", (keys.dir + "/no-agent.sock").c_str(), 1);
  auto none = connect(args, trusting(server));
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().message().starts_with("authentication failed: SSH agent: "))
      << none.error().message();
  unsetenv("SSH_AUTH_SOCK");
}

// ProFTPD names rsa-sha2 only in a late extension message: an RSA key offered straight after the
// handshake was signed with SHA-1, refused by libssh itself and reported as the server's refusal.
TEST_F(SftpLogin, RsaKeysLogInWhereTheServerNamesRsaSha2Late) {
  const auto& keys = SshTestKeys::get();
  ProftpdSftpServer server;
  // The agent holds the same key without its passphrase.
  TempDir dir;
  const std::string plain = dir.str() + "/id_rsa";
  std::filesystem::copy_file(keys.rsa_pass, plain);
  // ssh-keygen -p rewrites the file in place, hence the copy: keys.rsa_pass has to keep its
  // passphrase for the key-file login below.
  ASSERT_EQ(run_program({"/usr/bin/ssh-keygen", "-q", "-p", "-P", kKeyPassphrase, "-N", "", "-f", plain}), 0);
  SshAgent agent;
  agent.add_key(plain);
  setenv("SSH_AUTH_SOCK", agent.socket_path().c_str(), 1);
  const SshAuth logins[] = {SshAuth{SshAuth::KeyFile{keys.rsa_pass, kKeyPassphrase}},
                            SshAuth{SshAuth::Agent{}}};
  for (const auto& auth : logins) {
    SCOPED_TRACE(std::holds_alternative<SshAuth::Agent>(auth.method) ? "agent" : "key file");
    // main_sshd() merely fills in the common arguments here. Port and user are replaced on the
    // next lines, and connect() swaps in the store that trusts the ProFTPD key.
    auto args = with_auth(auth, main_sshd());
    args.port = server.port();
    args.user = ProftpdSftpServer::user();
    auto hosts = std::make_shared<TestKnownHosts>();
    hosts->trust("127.0.0.1", server.port(), "ssh-rsa", server.fingerprint());
    auto fs = connect(args, hosts);
    ASSERT_TRUE(fs) << fs.error().message();
    // Does nothing if the folder is already there, so the second login also finds exactly one
    // entry. The listing shows that the session works after the login, not merely that the key was
    // accepted.
    std::filesystem::create_directories(server.home() + "/seen");
    auto listed = run((*fs)->list(server.home()));
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(listed->size(), 1u);
  }
  unsetenv("SSH_AUTH_SOCK");
}

// An agent that never answers (stopped, or waiting for a confirmation nobody gives) ends the
// connect at its time-out: the key list is an Asio wait, and a signature libssh waits for on the
// loop thread is cut off by the cancel itself.
TEST_F(SftpLogin, AnAgentThatNeverAnswersEndsAtTheTimeOut) {
  const auto& keys = SshTestKeys::get();
  SshAgent agent(SshAgent::Confirm::Hang);
  agent.add_key(keys.ed25519, true);
  setenv("SSH_AUTH_SOCK", agent.socket_path().c_str(), 1);
  auto& server = main_sshd();
  auto args = with_auth(SshAuth{SshAuth::Agent{}}, server);
  // Far below the 15 s the test waits further down, so a slow machine does not look like a hang,
  // while a connect that ignores its time-out is still noticed.
  args.timeout = std::chrono::seconds(2);
  // Set by hand because this test calls SftpFs::connect itself and not the fixture's connect(),
  // which would block the test thread.
  args.host_keys = trusting(server);
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped agent" : "agent waiting for a confirmation");
    if (stopped) agent.pause();
    // Runs on another thread so that this one can measure the wait and wake the agent. The lambda
    // refers to locals of the test, which is sound because get() below, or else the future's
    // destructor, waits for the thread before they go.
    auto pending = std::async(std::launch::async, [&] { return run(SftpFs::connect(args)); });
    const bool ended = pending.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    // Resumed before any check and before get(), which has no limit of its own: a connect still
    // stuck on the paused agent then has a chance to finish instead of blocking the test for good.
    if (stopped) agent.resume();
    EXPECT_TRUE(ended);
    auto fs = pending.get();
    ASSERT_FALSE(fs);
    EXPECT_EQ(fs.error().message(),
              "connection error: timed out connecting to 127.0.0.1:" + std::to_string(server.port()));
  }
  unsetenv("SSH_AUTH_SOCK");
}

// The key alone is accepted but not sufficient here, so the outcome depends on the prompter: none
// gives an error telling the user what to do, a cancelling one gives Cancelled, and an answering
// one logs in.
TEST_F(SftpLogin, KeyThenCodeGoesToThePrompter) {
  const auto& keys = SshTestKeys::get();
  auto& server = two_factor_sshd();
  auto args = with_auth(SshAuth{SshAuth::KeyFile{keys.ed25519, std::nullopt}}, server);

  auto no_prompter = connect(args, trusting(server));
  ASSERT_FALSE(no_prompter);
  EXPECT_EQ(no_prompter.error().message(),
            "authentication failed: the server asks for an extra code; connect from the window to enter it");

  auto cancelling = std::make_shared<ScriptedPrompter>(std::nullopt);
  args.prompter = cancelling;
  auto cancelled = connect(args, trusting(server));
  ASSERT_FALSE(cancelled);
  // Cancelled and not Auth, so that a caller can tell a user who closed the question from a server
  // that refused the login.
  EXPECT_EQ(cancelled.error().kind, CoreError::Kind::Cancelled);

  auto answering = std::make_shared<ScriptedPrompter>(std::vector<std::string>{kSecondFactor});
  args.prompter = answering;
  auto fs = connect(args, trusting(server));
  ASSERT_TRUE(fs) << fs.error().message() << "\n" << server.log();
  // Comparing the whole vector checks two things: the prompter was called exactly once, and it was
  // told user and host without the port.
  EXPECT_EQ(answering->servers, std::vector<std::string>{"root@127.0.0.1"});
}

TEST_F(SftpLogin, HostKeysAreNeverTrustedUnasked) {
  auto& server = main_sshd();
  auto args = password_args(server);

  auto unknown = connect(args, std::make_shared<TestKnownHosts>());
  ASSERT_FALSE(unknown);
  ASSERT_EQ(unknown.error().kind, CoreError::Kind::HostKeyUnknown);
  EXPECT_EQ(unknown.error().host, "127.0.0.1:" + std::to_string(server.port()));
  // "SHA256:" is 7 characters, and a 32-byte digest in base64 without padding is 43 (256 bits / 6,
  // rounded up), together 50.
  EXPECT_EQ(unknown.error().fingerprint.size(), 50u);
  EXPECT_TRUE(unknown.error().fingerprint.starts_with("SHA256:"));
  // The main sshd has several host keys, so the test does not assume which one was shown; it looks
  // up the fingerprint for the algorithm the error names.
  EXPECT_EQ(unknown.error().fingerprint, server.fingerprint(unknown.error().algorithm));

  // Trusting exactly what was reported lets the next connection in.
  auto hosts = std::make_shared<TestKnownHosts>();
  hosts->trust("127.0.0.1", server.port(), unknown.error().algorithm, unknown.error().fingerprint);
  EXPECT_TRUE(connect(args, hosts));

  // Another port is another host.
  auto elsewhere = std::make_shared<TestKnownHosts>();
  // Key and host are the right ones and only the port differs by one, so the failure can come from
  // nothing but the port being part of the lookup.
  elsewhere->trust("127.0.0.1", server.port() + 1, unknown.error().algorithm, unknown.error().fingerprint);
  auto other_port = connect(args, elsewhere);
  ASSERT_FALSE(other_port);
  EXPECT_EQ(other_port.error().kind, CoreError::Kind::HostKeyUnknown);

  // Same algorithm, another fingerprint: the changed-key error, with both fingerprints.
  auto wrong = std::make_shared<TestKnownHosts>();
  // Has the length of a real fingerprint, 7 + 43 characters, so the mismatch comes from comparing
  // values and not from a malformed entry.
  std::string stale = "SHA256:" + std::string(43, 'A');
  wrong->trust("127.0.0.1", server.port(), unknown.error().algorithm, stale);
  auto changed = connect(args, wrong);
  ASSERT_FALSE(changed);
  ASSERT_EQ(changed.error().kind, CoreError::Kind::HostKeyMismatch);
  EXPECT_EQ(changed.error().expected, stale);
  EXPECT_EQ(changed.error().actual, unknown.error().fingerprint);

  // Host names are compared as the trust command stores them: lower-cased.
  auto lower = std::make_shared<TestKnownHosts>();
  trust_all(*lower, server, "localhost");
  auto mixed = args;
  mixed.host = "LocalHost";
  EXPECT_TRUE(connect(mixed, lower));

  // A known-hosts store that cannot be read is a database error, never an unknown key.
  auto broken = trusting(server);
  // The store held the right keys until this call, so the same connect would otherwise succeed;
  // the error comes from the store alone.
  broken->break_store();
  auto failed = connect(args, broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreError::Kind::Database);
}

// A server with several keys shows the type we trust; one that shows only a type we do not know
// while another is stored may be an impostor, and the unknown-key error says so.
TEST_F(SftpLogin, HostKeysOfOtherTypes) {
  // With just the ECDSA key trusted, the login succeeds only if the client steers the key exchange
  // towards the stored type. Any other key of this server would end as HostKeyUnknown.
  auto& server = main_sshd();
  auto ecdsa_trusted = std::make_shared<TestKnownHosts>();
  ecdsa_trusted->trust("127.0.0.1", server.port(), "ecdsa-sha2-nistp256",
                       server.fingerprint("ecdsa-sha2-nistp256"));
  auto fs = connect(password_args(server), ecdsa_trusted);
  EXPECT_TRUE(fs) << fs.error().message();

  SshdOptions ecdsa_only;
  ecdsa_only.host_keys = {"ecdsa"};
  SshdServer other(ecdsa_only);
  auto ed25519_trusted = std::make_shared<TestKnownHosts>();
  // The fingerprint is made up, which does not matter: the server has no ed25519 key to compare it
  // with. What counts is that an entry of another type exists for this host and port.
  ed25519_trusted->trust("127.0.0.1", other.port(), "ssh-ed25519", "SHA256:" + std::string(43, 'A'));
  auto unknown = connect(password_args(other), ed25519_trusted);
  ASSERT_FALSE(unknown);
  // Not HostKeyMismatch, since no ECDSA fingerprint is stored that the shown key could contradict.
  ASSERT_EQ(unknown.error().kind, CoreError::Kind::HostKeyUnknown);
  EXPECT_EQ(unknown.error().algorithm, "ecdsa-sha2-nistp256");
  EXPECT_NE(unknown.error().message().find("keys of other types are known for this host (ssh-ed25519)"),
            std::string::npos)
      << unknown.error().message();
  // Without other keys stored it stays the ordinary question.
  auto plain = connect(password_args(other), std::make_shared<TestKnownHosts>());
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message().find("other types"), std::string::npos);
}

// A single key type makes the new key the same type as the stored one. With a different type the
// result would be HostKeyUnknown, as in the test above.
TEST_F(SftpLogin, AHostKeyThatChangedBetweenRuns) {
  SshdOptions one_key;
  one_key.host_keys = {"ed25519"};
  SshdServer server(one_key);
  auto hosts = trusting(server);
  // Read before the restart, because afterwards fingerprint() reports the new key.
  auto before = server.fingerprint("ssh-ed25519");
  ASSERT_TRUE(connect(password_args(server), hosts));
  server.regenerate_host_keys_and_restart();
  auto after = connect(password_args(server), hosts);
  ASSERT_FALSE(after);
  ASSERT_EQ(after.error().kind, CoreError::Kind::HostKeyMismatch);
  EXPECT_EQ(after.error().expected, before);
  EXPECT_EQ(after.error().actual, server.fingerprint("ssh-ed25519"));
  EXPECT_TRUE(after.error().message().starts_with("HOST KEY CHANGED for 127.0.0.1:"));
}

// The server accepts CBC ciphers only, so the key exchange finds none in common and fails before
// any login. The error is not retryable because another attempt would meet the same two lists.
TEST_F(SftpLogin, OnlyTheSixCiphersAreOffered) {
  SshdOptions cbc_only;
  cbc_only.host_keys = {"ed25519"};
  cbc_only.extra_config = {"Ciphers aes128-cbc,aes256-cbc"};
  SshdServer server(cbc_only);
  auto fs = connect(password_args(server), trusting(server));
  ASSERT_FALSE(fs);
  EXPECT_EQ(fs.error().kind, CoreError::Kind::Protocol) << fs.error().message();
  EXPECT_FALSE(fs.error().retryable());
}

// The credentials are right and it is the subsystem request that fails, so the error must not be
// Auth, which would blame the password.
TEST_F(SftpLogin, ServerWithoutSftpFails) {
  auto& server = no_sftp_sshd();
  auto fs = connect(password_args(server), trusting(server));
  ASSERT_FALSE(fs);
  EXPECT_NE(fs.error().kind, CoreError::Kind::Auth) << fs.error().message();
}

// The TCP connection is accepted but no SSH banner follows, so the time-out alone can end the
// wait. No host key is ever shown, hence the empty store. Unlike a cipher mismatch this may pass,
// so the error is retryable.
TEST_F(SftpLogin, AServerThatNeverGreetsTimesOut) {
  SilentServer silent;
  auto args = password_args(main_sshd());
  args.port = silent.port();
  args.timeout = std::chrono::seconds(2);
  auto fs = connect(args, std::make_shared<TestKnownHosts>());
  ASSERT_FALSE(fs);
  EXPECT_EQ(fs.error().message(),
            "connection error: timed out connecting to 127.0.0.1:" + std::to_string(silent.port()));
  EXPECT_TRUE(fs.error().retryable());
}

TEST_F(SftpLogin, ThroughAJumpHost) {
  auto& jump = jump_sshd();
  auto& server = main_sshd();
  auto args = password_args(server);
  JumpRoute route;
  route.host = "127.0.0.1";
  route.port = jump.port();
  route.user = "root";
  route.auth = SshAuth{SshAuth::KeyFile{SshTestKeys::get().ed25519, std::nullopt}};
  args.route = SshRoute{SshRoute::Jump{route}};

  // The jump host is checked under its own port first; the server is not contacted.
  auto hosts = trusting(server);
  // `hosts` knows the server but not the jump host, so the port in the error tells which of the
  // two was checked.
  auto unknown_jump = connect(args, hosts);
  ASSERT_FALSE(unknown_jump);
  ASSERT_EQ(unknown_jump.error().kind, CoreError::Kind::HostKeyUnknown);
  EXPECT_EQ(unknown_jump.error().host, "127.0.0.1:" + std::to_string(jump.port()));

  // Adds to the same store: both hops look up their keys in it, told apart by port.
  trust_all(*hosts, jump);
  auto fs = connect(args, hosts);
  ASSERT_TRUE(fs) << fs.error().message();
  // The label names the server and not the jump host, although the connection goes through the
  // latter.
  EXPECT_EQ((*fs)->label(), "sftp://root@127.0.0.1:" + std::to_string(server.port()));
  auto home = run((*fs)->home());
  ASSERT_TRUE(home) << home.error().message();
  EXPECT_EQ(*home, "/root");
  run((*fs)->close());
  EXPECT_FALSE((*fs)->is_connected());
}

// The iterator holds a descriptor of its own on the folder while it counts, so each result is one
// too high. That cancels out as long as two results are compared with each other.
int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// A set-up cut off at any point (the caller's time-out) leaves no descriptor behind (sockets, the
// jump host's socket pair) and no channel open on the server: there a connection may hold only
// three, the SFTP channel among them.
TEST_F(SftpLogin, CutOffSetUpsLeakNothing) {
  auto& jump = jump_sshd();
  SshdOptions few;
  few.host_keys = {"ed25519"};
  few.max_sessions = 3;
  SshdServer server(few);
  auto hosts = trusting(server);
  trust_all(*hosts, jump);
  auto args = password_args(server);
  JumpRoute route;
  route.host = "127.0.0.1";
  route.port = jump.port();
  route.user = "root";
  route.auth = SshAuth{SshAuth::Password{kSshPassword}};
  args.route = SshRoute{SshRoute::Jump{route}};
  args.host_keys = hosts;
  // Everything made lazily is made now; the full set-up's time spaces the cut-offs.
  const auto start = std::chrono::steady_clock::now();
  // The connection is a temporary that is gone at the end of this statement, before the
  // descriptors are counted below.
  ASSERT_TRUE(connect(args, hosts));
  const auto full = std::chrono::steady_clock::now() - start;

  const int before = open_descriptors();
  for (int tenth = 0; tenth <= 12; ++tenth) {
    // If the full set-up took 200 ms, the cuts fall at 0, 20, 40 and so on up to 240 ms. The last
    // two lie past the measured time, so a set-up that finishes is covered too.
    const auto cut_at = std::chrono::duration_cast<std::chrono::milliseconds>(full * tenth / 10);
    auto cut = run(with_timeout(cut_at, SftpFs::connect(args)));
    // A set-up that beat its time-out is a real connection; it is closed so that it does not count
    // as a leak.
    if (cut) run((*cut)->close());
  }
  EXPECT_EQ(open_descriptors(), before);

  // Goes directly to the server, since password_args() sets no jump route; the rest of the test is
  // about channels on this one connection.
  auto fs = connect(password_args(server), hosts);
  ASSERT_TRUE(fs) << fs.error().message();
  for (int ms : {0, 1, 2, 3, 5, 8, 13, 21, 34})
    (void)run(with_timeout(std::chrono::milliseconds(ms), (*fs)->exec("true")));
  // Beside the SFTP channel two more fit only when no cut-off exec left its channel open for good
  // (closes still on their way, on a busy machine, free their place a little later).
  auto first = run((*fs)->exec("echo one"));
  // At most 20 further attempts 250 ms apart, so about 5 s of waiting. Channels left open for good
  // would still fill the connection after that, and the assertion below fails.
  for (int i = 0; i < 20 && !first; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    first = run((*fs)->exec("echo one"));
  }
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->stdout_text, "one\n");
}

// The main sshd reached through a proxy with the given login password.
SftpConnectArgs via_proxy(ProxyKind kind, std::uint16_t port, std::string_view password) {
  // Host and port remain those of the sshd, so its keys are looked up under its own port and not
  // the proxy's; trusting(main_sshd()) therefore fits both kinds of proxy.
  auto args = password_args(main_sshd());
  ResolvedProxy proxy;
  proxy.kind = kind;
  proxy.host = "127.0.0.1";
  proxy.port = port;
  proxy.username = std::string(kProxyUser);
  proxy.password = std::string(password);
  args.route = SshRoute{SshRoute::Proxy{proxy}};
  return args;
}

TEST_F(SftpLogin, ThroughEitherKindOfProxy) {
  struct Case {
    ProxyKind kind;
    std::uint16_t port;
  };
  const Case cases[] = {{ProxyKind::Http, http_proxy_to_main_sshd()},
                        {ProxyKind::Socks5, proxy_servers().socks_login}};
  for (const auto& c : cases) {
    SCOPED_TRACE(to_text(c.kind));
    auto fs = connect(via_proxy(c.kind, c.port, kProxyPassword), trusting(main_sshd()));
    ASSERT_TRUE(fs) << fs.error().message();
    // A request and its answer through the tunnel, which shows that it carries data after the
    // login as well.
    EXPECT_TRUE(run((*fs)->home()));
    auto refused = connect(via_proxy(c.kind, c.port, "wrong"), trusting(main_sshd()));
    ASSERT_FALSE(refused);
    // The proxy's own refusal, as the tunnel words it; the server is never reached.
    EXPECT_NE(refused.error().message().find("proxy"), std::string::npos) << refused.error().message();
  }
}

// This server offers no password method, and password_args() sets no prompter, so the first login
// succeeds only if the stored password is given as the answer to the keyboard-interactive
// question.
TEST_F(SftpLogin, KeyboardInteractiveGetsTheStoredPasswordOnce) {
  auto& server = kbdint_sshd();
  auto fs = connect(password_args(server), trusting(server));
  ASSERT_TRUE(fs) << fs.error().message();

  // A wrong stored password is sent once and refused; nobody is asked.
  auto wrong = password_args(server);
  wrong.auth = SshAuth{SshAuth::Password{"nope"}};
  // Holds the right password on purpose: had the prompter been asked after the refusal, the login
  // could have succeeded and hidden the mistake.
  auto prompter = std::make_shared<ScriptedPrompter>(std::vector<std::string>{kSshPassword});
  wrong.prompter = prompter;
  auto refused = connect(wrong, trusting(server));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "authentication failed: the server rejected the credentials");
  EXPECT_TRUE(prompter->servers.empty());
}

// The stored password is used for exactly one hidden prompt that mentions a password, in any
// letter case, and only if it was not sent before. The other questions go to the user.
TEST(SftpPrompts, WhichQuestionsAreAnsweredWithoutAsking) {
  struct Case {
    const char* what;
    std::vector<PromptItem> prompts;
    std::optional<std::string> password;
    bool used;
    // std::nullopt means the user has to be asked, while an empty vector is a complete answer.
    // Keyboard-interactive allows a request with no prompts, and that still needs a reply.
    std::optional<std::vector<std::string>> answers;
  };
  using V = std::vector<std::string>;
  const Case cases[] = {
      {"no prompts", {}, std::nullopt, false, V{}},
      {"one hidden password prompt", {{"Password: ", false}}, "pw", false, V{"pw"}},
      {"capital letters", {{"PASSWORD for root", false}}, "pw", false, V{"pw"}},
      {"password already sent", {{"Password: ", false}}, "pw", true, std::nullopt},
      {"echoed prompt", {{"Password: ", true}}, "pw", false, std::nullopt},
      {"two prompts", {{"Password: ", false}, {"Code: ", false}}, "pw", false, std::nullopt},
      {"a code", {{"Verification code: ", false}}, "pw", false, std::nullopt},
      {"no stored password", {{"Password: ", false}}, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ssh::automatic_answers(c.prompts, c.password, c.used), c.answers) << c.what;
}

}  // namespace
}  // namespace zav::test
