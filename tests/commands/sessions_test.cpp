// Sessions and listings through the command table on a real sshd and the local disk: connect,
// remote_list, reconnect of a dropped connection, disconnect, the secrets connect keeps, and
// test_connection's refusal to lend a saved site's secrets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/store_records.hpp"
#include "core/secrets/secret_store.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/proxy_servers.hpp"

namespace zav::test {
namespace {

class SessionCommands : public CommandFixture {
 protected:
  std::string connect(const std::string& id, const std::string& rest = R"("remember":false)") {
    auto r = call("connect", R"({"profileId":")" + id + R"(",)" + rest + "}");
    EXPECT_TRUE(r.ok) << r.json;
    auto at = r.json.find(R"("session_id":")");
    return at == std::string::npos ? "" : r.json.substr(at + 14, 36);
  }
  webview::Reply list(const std::string& session, const std::string& path) {
    return call("remote_list", R"({"sessionId":")" + session + R"(","path":)" + json::quoted(path) + "}");
  }
  std::optional<std::string> stored(const std::string& key) {
    return keyring_->get(key).value_or(std::nullopt);
  }
  void make_tree() {
    std::filesystem::create_directories(tree_.path() / "pub" / "x");
    std::ofstream(tree_.path() / "pub" / "x" / ".hidden") << "h";
    std::ofstream(tree_.path() / "pub" / "x" / "seen.txt") << "abc";
  }
  TempDir tree_;
};

TEST_F(SessionCommands, ConnectListsAndDisconnects) {
  make_tree();
  Profile site = sftp_site("a");
  site.remote_path = tree_.str().substr(1) + "/";  // relative and with a trailing "/": made absolute
  ASSERT_TRUE(state_->store->save_profile(site, 2));
  auto r = call("connect", R"({"profileId":"a","secret":null,"remember":false})");
  ASSERT_TRUE(r.ok) << r.json;
  const std::string label = "sftp://root@127.0.0.1:" + std::to_string(sshd().port());
  EXPECT_NE(r.json.find(R"(","home":)" + json::quoted(tree_.str()) + R"(,"label":")" + label +
                        R"(","features":{"exec":true}})"),
            std::string::npos)
      << r.json;
  const std::string id = r.json.substr(15, 36);
  EXPECT_NE(connect("a"), id);  // a second session of the same site

  const std::string base = tree_.str();
  auto listed = list(id, base + "/docs/../pub/./x/");
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_EQ(listed.json.find(R"({"path":)" + json::quoted(base + "/pub/x") + R"(,"parent":)" +
                             json::quoted(base + "/pub") + R"(,"entries":[)"),
            0u)
      << listed.json;
  EXPECT_NE(listed.json.find(R"("name":".hidden")"), std::string::npos);
  EXPECT_NE(listed.json.find(R"("hidden":true)"), std::string::npos);
  EXPECT_NE(listed.json.find(R"("name":"seen.txt")"), std::string::npos);
  EXPECT_EQ(list(id, "").json.find(R"({"path":"/","parent":null,)"), 0u);
  EXPECT_EQ(list(id, "/tmp").json.find(R"({"path":"/tmp","parent":"/",)"), 0u);
  auto nul = list(id, std::string("/a\0b", 4));
  EXPECT_NE(nul.json.find("path contains a NUL byte"), std::string::npos) << nul.json;
  EXPECT_NE(list(id, base + "/missing").json.find(R"("code":"PATH_NOT_FOUND")"), std::string::npos);

  LogCapture logs;
  const std::string args = R"({"sessionId":")" + id + R"("})";
  EXPECT_EQ(call("disconnect", args), (webview::Reply{true, "null"}));
  EXPECT_EQ(call("disconnect", args), (webview::Reply{true, "null"}));
  EXPECT_EQ(logs.messages(log::Level::Info), std::vector<std::string>{"disconnected " + label});
  auto gone = list(id, "/");
  EXPECT_EQ(
      gone,
      (webview::Reply{
          false,
          R"({"code":"CONNECTION","message":"connection error: this session is no longer connected","retryable":true})"}));
}

TEST_F(SessionCommands, DroppedConnectionIsReconnectedInPlace) {
  sftp_site("r");
  const std::string id = connect("r");
  RemoteFsPtr first;
  {
    auto& entry = state_->sessions->map.at(id);
    first = entry.fs;
  }
  Runtime& rt = runtime_;
  std::promise<void> closed;
  asio::co_spawn(rt.executor(), first->close(),
                 [&closed](std::exception_ptr, Status) { closed.set_value(); });
  closed.get_future().wait();
  ASSERT_FALSE(first->is_connected());

  LogCapture logs;
  EXPECT_TRUE(list(id, "/").ok);
  auto lines = logs.messages(log::Level::Info);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Site r was disconnected; reconnecting");
  EXPECT_NE(state_->sessions->map.at(id).fs, first);
  EXPECT_EQ(state_->sessions->map.at(id).profile_id, "r");

  // A reconnect that fails reports the login's error and leaves the session for the next try.
  state_->sessions->map.at(id).fs = first;
  ASSERT_TRUE(keyring_->remove(profile_secret_key("r")));
  EXPECT_NE(list(id, "/").json.find("AUTH_PASSWORD_REQUIRED"), std::string::npos);
  ASSERT_TRUE(keyring_->set(profile_secret_key("r"), kSshPassword));
  EXPECT_TRUE(list(id, "/").ok);
}

TEST_F(SessionCommands, TypedSecretsAreUsedAtOnceAndStoredOnlyAfterALogin) {
  sftp_site("s", false);
  const auto key = profile_secret_key("s");
  // A wrong password is refused, stored nowhere, and leaves what the run kept before.
  state_->secrets->remember(key, "earlier");
  auto wrong = call("connect", R"({"profileId":"s","secret":"nope","remember":true})");
  EXPECT_NE(wrong.json.find("AUTH_FAILED"), std::string::npos) << wrong.json;
  EXPECT_EQ(stored(key), std::nullopt);
  EXPECT_EQ(state_->secrets->session_get(key), "earlier");

  // The corrected one works at once and, once it worked, is written to the credential store.
  connect("s", R"("secret":")" + std::string(kSshPassword) + R"(","remember":true)");
  EXPECT_EQ(stored(key), kSshPassword);
  // An empty secret uses what is kept.
  state_->secrets->forget(key);
  connect("s", R"("secret":"","remember":true)");

  // A site that asks every time keeps a typed password for the run only.
  Profile ask = sftp_site("k", false);
  ask.auth = AuthMode::ask();
  ASSERT_TRUE(state_->store->save_profile(ask, 2));
  EXPECT_EQ(call("connect", R"({"profileId":"k","remember":true})").json.find("AUTH_PASSWORD_REQUIRED") !=
                std::string::npos,
            true);
  connect("k", R"("secret":")" + std::string(kSshPassword) + R"(","remember":true)");
  EXPECT_EQ(stored(profile_secret_key("k")), std::nullopt);
  EXPECT_EQ(state_->secrets->session_get(profile_secret_key("k")), kSshPassword);

  EXPECT_NE(call("connect", R"({"profileId":"none","remember":false})").json.find("PATH_NOT_FOUND"),
            std::string::npos);
}

std::string test_args(const Profile& p, const std::string& secret = "null") {
  return R"({"profile":)" + json::write(p) + R"(,"secret":)" + secret + "}";
}

TEST_F(SessionCommands, TestConnectionLendsNoSavedSecret) {
  Profile saved = sftp_site("t");
  auto ok = call("test_connection", test_args(saved));
  ASSERT_TRUE(ok.ok) << ok.json;
  EXPECT_EQ(ok.json.find("\"Connected to sftp://root@127.0.0.1:" + std::to_string(sshd().port()) + " in "),
            0u);
  EXPECT_TRUE(ok.json.ends_with(" entries.\"")) << ok.json;

  // The same id pointed elsewhere is not given the saved password.
  Profile moved = saved;
  moved.host = "localhost";
  EXPECT_NE(call("test_connection", test_args(moved)).json.find("AUTH_PASSWORD_REQUIRED"), std::string::npos);
  // A typed secret is used for the test only, never under the saved site's key.
  auto typed = call("test_connection", test_args(saved, json::quoted(kSshPassword)));
  EXPECT_TRUE(typed.ok) << typed.json;
  EXPECT_EQ(state_->secrets->session_get(profile_secret_key("t")), std::nullopt);
  EXPECT_EQ(stored(profile_secret_key("t")), kSshPassword);

  Profile unnamed = saved;
  unnamed.name = "";
  EXPECT_NE(call("test_connection", test_args(unnamed)).json.find("profile name is required"),
            std::string::npos);
  for (const char* id : {"org:d1", "device:pc"}) {
    Profile org = saved;
    org.id = id;
    EXPECT_NE(call("test_connection", test_args(org)).json.find("INVALID_INPUT"), std::string::npos);
  }
  Profile managed = saved;
  managed.managed = true;
  EXPECT_NE(call("test_connection", test_args(managed)).json.find("INVALID_INPUT"), std::string::npos);
}

// A saved site's proxy and jump-host secrets go only to that same proxy and jump host: a test that
// names another (here a second proxy taking the same login, and the jump host under another user)
// gets no stored secret for that part, while the parts still equal keep theirs.
TEST_F(SessionCommands, TestConnectionLendsEachSecretOnlyToItsOwnPart) {
  const auto& proxies = proxy_servers();
  Profile saved = sftp_site("p");
  saved.proxy = ProxyConfig{ProxyKind::Socks5, "127.0.0.1", proxies.socks_login, std::string(kProxyUser)};
  ASSERT_TRUE(state_->store->save_profile(saved, 2));
  ASSERT_TRUE(keyring_->set(proxy_secret_key("p"), std::string(kProxyPassword)));
  auto same = call("test_connection", test_args(saved));
  EXPECT_TRUE(same.ok) << same.json;

  Profile other_proxy = saved;
  other_proxy.proxy->port = proxies.dante_login;  // would take the saved password just as well
  auto moved = call("test_connection", test_args(other_proxy));
  EXPECT_FALSE(moved.ok) << moved.json;
  EXPECT_EQ(moved.json.find("Connected"), std::string::npos) << moved.json;
  // The site itself is unchanged: its own secret still goes with a proxy the page typed in full.
  Profile typed_proxy = other_proxy;
  typed_proxy.proxy = ProxyConfig{ProxyKind::Socks5, "127.0.0.1", proxies.socks_open, std::nullopt};
  auto open = call("test_connection", test_args(typed_proxy));
  EXPECT_TRUE(open.ok) << open.json;

  Profile jumped = sftp_site("j");
  jumped.jump = JumpHost{"127.0.0.1", sshd().port(), "root", AuthMode::password()};
  ASSERT_TRUE(state_->store->save_profile(jumped, 2));
  ASSERT_TRUE(keyring_->set(jump_secret_key("j"), kSshPassword));
  auto via = call("test_connection", test_args(jumped));
  EXPECT_TRUE(via.ok) << via.json;
  Profile other_jump = jumped;
  other_jump.jump->username = "nobody";
  auto refused = call("test_connection", test_args(other_jump));
  EXPECT_NE(refused.json.find("AUTH_PASSWORD_REQUIRED"), std::string::npos) << refused.json;
  EXPECT_NE(refused.json.find("(jump host)"), std::string::npos) << refused.json;
}

TEST_F(SessionCommands, LocalListAnswersThePathAsSent) {
  make_tree();
  const std::string x = tree_.str() + "/pub/x/";
  auto r = call("local_list", R"({"path":)" + json::quoted(x) + "}");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json.find(R"({"path":)" + json::quoted(x) + R"(,"parent":)" +
                        json::quoted(tree_.str() + "/pub") + R"(,"entries":[)"),
            0u);
  EXPECT_NE(r.json.find(R"("name":".hidden")"), std::string::npos);
  EXPECT_EQ(call("local_list", R"({"path":"/"})").json.find(R"({"path":"/","parent":null,)"), 0u);
  EXPECT_EQ(call("local_list", R"({"path":"/tmp"})").json.find(R"({"path":"/tmp","parent":"/",)"), 0u);
  EXPECT_EQ(
      call("local_list", R"({"path":"Users"})"),
      (webview::Reply{
          false,
          R"({"code":"PATH_INVALID","message":"invalid path: Users is not an absolute path","retryable":false})"}));
  EXPECT_NE(call("local_list", R"({"path":"/no/such/folder"})").json.find("PATH_NOT_FOUND"),
            std::string::npos);
}

}  // namespace
}  // namespace zav::test
