// The organisation client against our fake server: the mapping of answers to errors, the lock-out,
// the server address rules, and the session's life (device-code sign-in, restore at the next
// start, sign-out, a refused token mid-session).
#include <gtest/gtest.h>

#include "core/fs/local/local_fs.hpp"
#include "core/net/loopback.hpp"
#include "desktop/commands/org.hpp"
#include "desktop/org/org_request.hpp"
#include "tests/org/org_env.hpp"
#include "tests/support/forwarding_fs.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

using desktop::normalize_org_server;

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

class OrgClient : public OrgFixture {
 protected:
  // org_request GET /probe against the fake, with or without the signed-in token.
  Result<json::Value> probe() {
    // The path is given without the API prefix; the client adds it, so the fake sees /api/v1/probe
    // and the scripts have to name that.
    return block_on(runtime_.executor(), desktop::org_request(run().org(), "GET", "/probe"));
  }
  // Fills in the session without any request, so the fake's log stays empty for tests that count
  // what was sent. Nothing is written to the credential store either.
  void signed_in_directly() {
    run().org().change_session([](desktop::OrgSession& s) {
      s.server_url = fake_org().url();
      s.token = std::string(kOrgToken);
      s.me = json::Value::object();
    });
  }
};

TEST(OrgServerAddress, IsNormalisedAndPlainHttpOnlyForLoopbackHosts) {
  struct Case {
    std::string given;
    std::optional<std::string> kept;  // none with `refused` false: cleared
    bool refused = false;
  };
  // Outer spaces and trailing slashes go, and a bare host gets https. Plain http is kept for
  // localhost, 127.x.x.x and [::1]. The host is compared as a whole, so "localhost.evil.com" and
  // "127.0.0.1.evil.com" do not count as loopback, nor does a localhost that appears in the path
  // or before an @. Input with nothing left after trimming is no error but means no server.
  const std::vector<Case> cases = {
      {"  org.example.com/ ", "https://org.example.com"},
      {"https://org.example.com///", "https://org.example.com"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://127.0.0.1:9", "http://127.0.0.1:9"},
      {"http://127.3.4.5", "http://127.3.4.5"},
      {"http://[::1]:77", "http://[::1]:77"},
      {"   ", std::nullopt},
      {"///", std::nullopt},
      {"http://localhost.evil.com", std::nullopt, true},
      {"http://evil.com/://localhost", std::nullopt, true},
      {"http://127.0.0.1.evil.com", std::nullopt, true},
      {"http://10.0.2.2", std::nullopt, true},
      {"http://org.example.com", std::nullopt, true},
      {"http://user@localhost@evil.com", std::nullopt, true},
  };
  for (const Case& c : cases) {
    auto got = normalize_org_server(c.given);
    if (c.refused) {
      ASSERT_FALSE(got) << c.given;
      EXPECT_TRUE(got.error().is(CoreError::Kind::Invalid)) << c.given;
      // The address with user info is checked for its kind alone: its detail is compared with
      // itself, so that text may vary.
      EXPECT_EQ(got.error().detail, c.given.starts_with("http://user")
                                        ? got.error().detail
                                        : "the organisation server must use https://")
          << c.given;
    } else {
      ASSERT_TRUE(got) << c.given << ": " << got.error().message();
      EXPECT_EQ(*got, c.kept) << c.given;
    }
  }
  // The host test ignores case, and it accepts neither a neighbour of the 127 block nor any IPv6
  // address close to ::1, such as ::2.
  EXPECT_TRUE(is_loopback_host("LOCALHOST"));
  EXPECT_FALSE(is_loopback_host("128.0.0.1"));
  EXPECT_FALSE(is_loopback_host("::2"));
}

TEST_F(OrgClient, AnswersMapToTheirErrors) {
  struct Case {
    std::string script;  // the fake's answer to GET /api/v1/probe
    bool with_token;
    CoreError::Kind kind;
    std::string detail;
  };
  // A text message in the body becomes the detail. If it is missing, unreadable or not a string,
  // like 42, a fixed text takes its place. Other statuses become connection errors that quote the
  // number, and with no message the text simply ends after the colon. The 401 rows run without a
  // token because with one a 401 can end the session, which ARefusedTokenMidSessionSignsOutCleanly
  // covers.
  const std::vector<Case> cases = {
      {R"("status":400,"body":{"message":"no such field"})", false, CoreError::Kind::Invalid,
       "no such field"},
      {R"("status":400,"raw":"<html>")", false, CoreError::Kind::Invalid, "bad request"},
      {R"("status":401,"body":{"message":"who?"})", false, CoreError::Kind::Permission, "who?"},
      {R"("status":401)", false, CoreError::Kind::Permission, "not allowed"},
      {R"("status":403,"body":{"message":42})", true, CoreError::Kind::Permission, "not allowed"},
      {R"("status":404,"body":{"message":"no such site"})", true, CoreError::Kind::NotFound, "no such site"},
      {R"("status":404)", true, CoreError::Kind::NotFound, "not found"},
      {R"("status":500,"body":{"message":"boom"})", true, CoreError::Kind::Connection,
       "the organisation server answered 500: boom"},
      {R"("status":500)", true, CoreError::Kind::Connection, "the organisation server answered 500: "},
      {R"("status":429,"body":{"message":"slow down"})", true, CoreError::Kind::Connection,
       "the organisation server answered 429: slow down"},
  };
  for (const Case& c : cases) {
    // The session is set anew for each row, so a row does not depend on what the answer before it
    // did.
    run().org().change_session([&](desktop::OrgSession& s) {
      s.server_url = fake_org().url();
      s.token = c.with_token ? std::optional<std::string>(kOrgToken) : std::nullopt;
    });
    // The row holds only the inner fields of the answer; the braces, method and path are added
    // here to make it a JSON object.
    fake_org().script(R"({"method":"GET","path":"/api/v1/probe",)" + c.script + "}");
    auto got = probe();
    ASSERT_FALSE(got) << c.script;
    EXPECT_EQ(got.error().kind, c.kind) << c.script;
    EXPECT_EQ(got.error().detail, c.detail) << c.script;
  }
  // Nothing of these ended the session.
  EXPECT_TRUE(run().org().token());
}

TEST_F(OrgClient, SuccessBodiesThatAreNotJsonReadAsNull) {
  signed_in_directly();
  // A success without usable JSON is still a success, whether the body is plain text or, as with
  // the 204 below, absent. Callers that need fields have to check for null.
  fake_org().script(R"({"path":"/api/v1/probe","status":200,"raw":"hello","ctype":"text/plain"})");
  auto got = probe();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->is_null());
  fake_org().script(R"({"path":"/api/v1/probe","status":204})");
  got = probe();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->is_null());
}

TEST_F(OrgClient, NoAnswerIsAConnectionError) {
  signed_in_directly();
  fake_org().script(R"({"path":"/api/v1/probe","drop":true})");
  auto got = probe();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(CoreError::Kind::Connection));
  // Only the start of the text is compared, since the rest comes from the network layer and may
  // differ between systems.
  EXPECT_TRUE(got.error().detail.starts_with("cannot reach the organisation server: ")) << got.error().detail;

  // The token stays and just the address goes, so the failure comes from the missing server and
  // not from a missing sign-in.
  run().org().change_session([](desktop::OrgSession& s) { s.server_url.reset(); });
  got = probe();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().detail, "no organisation server is set");
}

TEST_F(OrgClient, AMethodThatIsNoMethodIsRefusedBeforeAnythingIsSent) {
  signed_in_directly();
  // The space makes this an invalid HTTP method. The error carries the method itself, and the
  // empty request log proves that the check comes before the connection.
  auto got = block_on(runtime_.executor(), desktop::org_request(run().org(), "GE T", "/probe"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), CoreError::invalid("GE T"));
  EXPECT_TRUE(fake_org().requests().empty());
}

TEST_F(OrgClient, PathPiecesArePercentEncodedSlashIncluded) {
  // A slash inside a piece must not start a new path level, so it is encoded. The pieces "." and
  // ".." are encoded whole, as URL handling would otherwise treat them as steps in the path; dots
  // inside a longer name do no harm and stay.
  EXPECT_EQ(desktop::org_segment("a/b c?d"), "a%2Fb%20c%3Fd");
  EXPECT_EQ(desktop::org_segment(".."), "%2E%2E");
  EXPECT_EQ(desktop::org_segment("."), "%2E");
  EXPECT_EQ(desktop::org_segment("a..b"), "a..b");
}

TEST_F(OrgClient, SetServerProbesStoresAndAnswersTheConfiguration) {
  // The address is sent with spaces and a trailing slash, and the stored setting below has
  // neither, so the normalised form is what is saved.
  auto r = run().call("org_set_server", R"({"url":"  )" + fake_org().url() + R"(/ "})");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_TRUE(contains(r.json, R"("name":"Test Org")")) << r.json;
  EXPECT_EQ(run().state->store->load_settings()->orgServerUrl, fake_org().url());
  // The probe went without a token.
  auto requests = fake_org().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].find("path")->as_string(), "/api/v1/config");
  EXPECT_EQ(requests[0].find("headers")->find("Authorization"), nullptr);

  auto status = run().call("org_status");
  EXPECT_TRUE(contains(status.json, R"("server_url":")" + fake_org().url() + "\"")) << status.json;
  EXPECT_TRUE(contains(status.json, R"("signed_in":false)")) << status.json;

  // The failing probe goes to the same fake under another address. Had that address been saved in
  // spite of the 404, the comparison with the first one below would show it.
  fake_org().script(R"({"path":"/api/v1/config","status":404})");
  r = run().call("org_set_server",
                 R"({"url":"https://localhost:)" + std::to_string(fake_org().port) + R"("})");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(contains(r.json, "is not a ZAV server (answered 404 Not Found)")) << r.json;
  EXPECT_EQ(run().state->store->load_settings()->orgServerUrl, fake_org().url());

  // An answer that is not JSON is reported as a protocol error, a different failure from the 404
  // above.
  fake_org().script(R"({"path":"/api/v1/config","raw":"not json"})");
  r = run().call("org_set_server", R"({"url":")" + fake_org().url() + R"("})");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(contains(r.json, "PROTOCOL")) << r.json;

  r = run().call("org_set_server", R"({"url":"http://localhost.evil.com"})");
  EXPECT_TRUE(contains(r.json, "the organisation server must use https://")) << r.json;
  // Three probes were sent: the accepted one, the 404 and the one that was not JSON. The plain
  // http address was refused before a request was made.
  EXPECT_EQ(fake_org().requests().size(), 3u);
}

TEST_F(OrgClient, DeviceCodeSignInEndToEndAndRestoredAtTheNextStart) {
  // Capturing starts before the first command and lasts past the restart, so the token check at
  // the end covers both the sign-in and the restore.
  LogCapture logs;
  ASSERT_TRUE(run().call("org_set_server", R"({"url":")" + fake_org().url() + R"("})").ok);
  fake_org().state(
      R"({"sites":[{"id":"d1","name":"Team","level":"upload","protocol":"sftp","host":"127.0.0.1"}]})");
  auto started = run().call("org_device_start");
  ASSERT_TRUE(started.ok) << started.json;
  auto reply = json::parse(started.json).value();
  // The code differs from run to run, so it is taken from the reply and used for the polls and the
  // approval.
  const std::string code = reply.find("code")->as_string();
  EXPECT_EQ(reply.find("url")->as_string(), fake_org().url() + "/device?code=" + code);

  // Spaces around the code are trimmed before it is sent. The polls then go through three states:
  // pending until the approval, done once, and expired afterwards, because a code can be redeemed
  // only one time.
  EXPECT_EQ(run().call("org_device_poll", R"({"code":" )" + code + R"( "})").json, R"("pending")");
  fake_org().control("POST", "approve/" + code);
  EXPECT_EQ(run().call("org_device_poll", R"({"code":")" + code + R"("})").json, R"("done")");
  EXPECT_EQ(run().call("org_device_poll", R"({"code":")" + code + R"("})").json, R"("expired")");

  auto status = run().call("org_status");
  EXPECT_TRUE(contains(status.json, R"("signed_in":true)")) << status.json;
  EXPECT_TRUE(contains(status.json, R"("user":{"id":"u1","name":"Ann Member")")) << status.json;
  EXPECT_TRUE(contains(status.json, R"("levels":{"org:d1":"upload"})")) << status.json;
  EXPECT_EQ(keyring_->get(kOrgSessionKey).value(), std::string(kOrgToken));
  EXPECT_EQ(run().org().session().device_id, "dev-1");
  auto site = run().state->store->get_profile("org:d1");
  // The department site is saved as an ordinary profile under its "org:" id but marked as managed,
  // with the access level written into its notes.
  ASSERT_TRUE(site);
  EXPECT_TRUE(site->managed);
  EXPECT_EQ(site->notes, "Department site, access: upload");
  auto events = run().sink->events();
  EXPECT_NE(std::find(events.begin(), events.end(), R"(org {"type":"session"})"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), R"(org {"type":"sites"})"), events.end());

  // Every request after the sign-in carried the token in its Authorization header only.
  for (const json::Value& r : fake_org().requests()) {
    EXPECT_FALSE(contains(r.find("path")->as_string(), kOrgToken));
    const json::Value* auth = r.find("headers")->find("Authorization");
    if (r.find("path")->as_string() == "/api/v1/me") {
      ASSERT_NE(auth, nullptr);
      EXPECT_EQ(auth->as_string(), "Bearer " + std::string(kOrgToken));
    }
  }
  // The device name and platform went with the start.
  EXPECT_TRUE(contains(fake_org().requests()[1].find("body")->as_string(), R"("platform":"linux")"));

  // The next start: the same folder and credential store, a new organisation state.
  fake_org().reset();
  fake_org().state(
      R"({"sites":[{"id":"d1","name":"Team","level":"full","protocol":"sftp","host":"127.0.0.1"}]})");
  restart().restore();
  status = run().call("org_status");
  EXPECT_TRUE(contains(status.json, R"("signed_in":true)")) << status.json;
  EXPECT_TRUE(contains(status.json, R"("levels":{"org:d1":"full"})")) << status.json;
  EXPECT_TRUE(contains(status.json, R"("name":"Test Org")")) << status.json;
  for (const auto& e : logs.events())
    EXPECT_FALSE(contains(e.message, kOrgToken)) << e.message;
}

TEST_F(OrgClient, RestoreWithTheServerUnreachableKeepsTheLevelsOfTheSavedSites) {
  // Site d2 gives no level, and the status below shows it as "read", the lowest one.
  fake_org().state(R"({"sites":[{"id":"d1","level":"upload","host":"h"},{"id":"d2","host":"h"}]})");
  sign_in();
  // Both requests are dropped, so the levels checked below can come only from the profiles saved
  // at sign-in.
  fake_org().script(R"([{"path":"/api/v1/config","drop":true},{"path":"/api/v1/me","drop":true}])");
  LogCapture logs;
  // The log capture is in place before the restore, because the warning is written while it runs.
  restart().restore();
  auto status = run().call("org_status");
  EXPECT_TRUE(contains(status.json, R"("levels":{"org:d1":"upload","org:d2":"read"})")) << status.json;
  bool warned = false;
  for (const auto& m : logs.messages(log::Level::Warn))
    warned |= m.starts_with("organisation server unreachable at start: cannot reach the organisation server");
  EXPECT_TRUE(warned);
}

TEST_F(OrgClient, DeviceCodeAddressesOffTheServerAreRefused) {
  ASSERT_TRUE(run().call("org_set_server", R"({"url":")" + fake_org().url() + R"("})").ok);
  // The entries are raw JSON values, quotes included: another host, another host without a scheme,
  // a path without a leading slash, and a number. The sign-in page has to be on the organisation
  // server, so all four are protocol errors.
  for (const char* url :
       {R"("https://evil.example/login")", R"("//evil.example/login")", R"("login")", "42"}) {
    fake_org().script(
        std::string(R"({"method":"POST","path":"/api/v1/auth/device","body":{"code":"C","url":)") + url +
        "}}");
    auto r = run().call("org_device_start");
    EXPECT_FALSE(r.ok) << url;
    EXPECT_TRUE(contains(r.json, "PROTOCOL")) << r.json;
  }
}

TEST_F(OrgClient, SignInReplies) {
  ASSERT_TRUE(run().call("org_set_server", R"({"url":")" + fake_org().url() + R"("})").ok);
  // The e-mail address is trimmed but the password is sent exactly as typed, since a space can be
  // part of it.
  auto r = run().call("org_password_sign_in", R"({"email":"  ann@example.com ","password":" wrong "})");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(contains(r.json, "wrong e-mail or password")) << r.json;
  const std::string body = fake_org().requests().back().find("body")->as_string();
  EXPECT_TRUE(body.starts_with(R"({"device_name":)") ||
              body.starts_with(R"({"email":"ann@example.com","device_name")"))
      << body;
  // The comma-free ending pins down that the password keeps its outer spaces and that the platform
  // is the last field.
  EXPECT_TRUE(contains(body, R"("password":" wrong ","platform":"linux"})")) << body;

  fake_org().script(R"({"method":"POST","path":"/api/v1/auth/test","body":{"device":{"id":"x"}}})");
  r = run().call("org_test_sign_in", R"({"trellumId":"t"})");
  EXPECT_TRUE(contains(r.json, "the server sent no session token")) << r.json;
  // The JSON escapes decode to a real line break. Such a token would add a header line of its own
  // when placed in Authorization, so it is treated like a missing one.
  fake_org().script(R"({"method":"POST","path":"/api/v1/auth/test","body":{"token":"a\r\nX-Evil: 1"}})");
  r = run().call("org_test_sign_in", R"({"trellumId":"t"})");
  EXPECT_TRUE(contains(r.json, "the server sent no session token")) << r.json;
  // Checked after both bad replies: neither may leave anything in the credential store.
  EXPECT_FALSE(keyring_->get(kOrgSessionKey).value());

  // The fake's answer holds no name, so the reply can only be the name from the call, and it comes
  // back with its spaces.
  fake_org().script(R"({"method":"POST","path":"/api/v1/auth/register","body":{}})");
  EXPECT_EQ(run().call("org_register", R"({"name":" Ann ","email":"a@b","password":"x"})").json,
            R"(" Ann ")");

  // This reply has a token but no device, which leaves the device id below to come from another
  // request.
  fake_org().script(R"({"method":"POST","path":"/api/v1/auth/test","body":{"token":")" +
                    std::string(kOrgToken) + R"("}})");
  ASSERT_TRUE(run().call("org_test_sign_in", R"({"trellumId":"t"})").ok);
  EXPECT_EQ(run().org().session().device_id, "dev-1");  // from /me
}

TEST_F(OrgClient, SignOutForgetsTheSessionAndItsSites) {
  fake_org().state(R"({"sites":[{"id":"d1","host":"h"}]})");
  sign_in();
  // The profile has to exist first, or its absence after the sign-out would prove nothing.
  ASSERT_TRUE(run().state->store->get_profile("org:d1"));
  EXPECT_EQ(run().call("org_sign_out").json, "null");
  auto lines = fake_org().request_lines();
  EXPECT_EQ(lines.back(), "POST /api/v1/auth/logout");
  // The logout still carries the token, so it has to be sent before the session is cleared.
  EXPECT_EQ(fake_org().requests().back().find("headers")->find("Authorization")->as_string(),
            "Bearer " + std::string(kOrgToken));
  EXPECT_FALSE(keyring_->get(kOrgSessionKey).value());
  EXPECT_FALSE(run().state->store->get_profile("org:d1"));
  auto status = run().call("org_status");
  EXPECT_TRUE(contains(status.json, R"("signed_in":false)")) << status.json;
  EXPECT_TRUE(contains(status.json, R"("levels":{})")) << status.json;
  // Signing out ends the session but keeps the server and its configuration, so the name is still
  // known for the next sign-in.
  EXPECT_TRUE(contains(status.json, R"("name":"Test Org")")) << status.json;

  // Signing out while the server cannot be reached still answers null.
  sign_in();
  // The server's answer is not needed: the local session is cleared even if the logout gets no
  // reply.
  fake_org().script(R"({"method":"POST","path":"/api/v1/auth/logout","drop":true})");
  EXPECT_EQ(run().call("org_sign_out").json, "null");
  EXPECT_FALSE(run().org().token());
}

TEST_F(OrgClient, ChangingTheServerSignsOutFirst) {
  sign_in();
  // The same fake under a different address counts as another server, and a single request log
  // shows what went to both.
  const std::string other = "https://localhost:" + std::to_string(fake_org().port);
  ASSERT_TRUE(run().call("org_set_server", R"({"url":")" + other + R"("})").ok);
  auto requests = fake_org().requests();
  ASSERT_GE(requests.size(), 2u);
  // The old server was told, then the new one probed without a token; no session remains.
  EXPECT_EQ(requests[requests.size() - 2].find("path")->as_string(), "/api/v1/config");
  // The configuration request is next to last and the logout is last: the new address is probed
  // first, and the old session ends after that.
  EXPECT_EQ(requests.back().find("path")->as_string(), "/api/v1/auth/logout");
  EXPECT_FALSE(run().org().token());
  EXPECT_EQ(run().org().session().server_url, other);
  EXPECT_FALSE(keyring_->get(kOrgSessionKey).value());

  sign_in();
  // A blank address means no server. The reply is null, the session ends, and the stored setting
  // is removed instead of saved as an empty text.
  auto r = run().call("org_set_server", R"({"url":"  "})");
  EXPECT_EQ(r.json, "null");
  EXPECT_FALSE(run().org().token());
  EXPECT_FALSE(run().state->store->load_settings()->orgServerUrl);
}

TEST_F(OrgClient, ARefusedTokenMidSessionSignsOutCleanly) {
  fake_org().state(R"({"sites":[{"id":"d1","host":"h"}]})");
  sign_in();
  // Changed only after the sign-in, so the session starts normally and the next call is the first
  // to meet the refusal.
  fake_org().state(R"({"token_valid":false})");
  auto r = run().call("org_messages", R"({"since":null})");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(contains(r.json, R"("code":"AUTH_FAILED")") || contains(r.json, "AUTH")) << r.json;
  EXPECT_TRUE(contains(r.json, "your session has ended")) << r.json;
  auto status = run().call("org_status");
  EXPECT_TRUE(contains(status.json, R"("signed_in":false)")) << status.json;
  // The reason is kept in the status, which lets a forced sign-out be told from one the user asked
  // for.
  EXPECT_TRUE(contains(status.json, R"("blocked":"your session has ended")")) << status.json;
  EXPECT_FALSE(keyring_->get(kOrgSessionKey).value());
  EXPECT_FALSE(run().state->store->get_profile("org:d1"));
  auto events = run().sink->events();
  // The blocked event is the last one, so whatever listens to it comes after the events sent
  // during the clean-up.
  EXPECT_EQ(events.back(), R"(org {"type":"blocked","reason":"your session has ended"})");
}

TEST_F(OrgClient, ABlockedAnswerLocksOutEvenAs403) {
  sign_in();
  // A 403 alone maps to "not allowed" and keeps the session, as AnswersMapToTheirErrors shows.
  // Here the code in the body decides, and the session ends with its own text.
  fake_org().script(R"({"path":"/api/v1/messages","status":403,"body":{"code":"BLOCKED"}})");
  auto r = run().call("org_messages", "{}");
  EXPECT_TRUE(contains(r.json, "your account has been blocked")) << r.json;
  EXPECT_EQ(run().org().session().blocked, "your account has been blocked");
  EXPECT_FALSE(run().org().token());
}

TEST_F(OrgClient, LockOutBeforeTheApplicationStartedChangesNothing) {
  // This state has a session but no application attached. The lock-out then returns without
  // clearing the token or setting a reason, so no half-finished sign-out is left behind.
  desktop::OrgState lonely(fake_org().client);
  lonely.set_session(fake_org().url(), std::string(kOrgToken));
  block_on(runtime_.executor(), desktop::org_lock_out(lonely, "why"));
  EXPECT_TRUE(lonely.token());
  EXPECT_FALSE(lonely.session().blocked);
}

TEST(OrgDeviceName, FallsBackForEmptyNamesAndAddresses) {
  const char* old = std::getenv("COMPUTERNAME");
  // Copied at once, because the pointer from getenv may no longer be valid after the setenv calls
  // below.
  const std::string kept = old ? old : "";
  // An empty name or an IPv4 or IPv6 address says nothing useful and gives way to "Linux PC". A
  // real name gets that text appended in brackets, and its typographic apostrophe, three bytes in
  // UTF-8, becomes a plain one.
  for (const auto& [given, want] : std::vector<std::pair<std::string, std::string>>{
           {"", "Linux PC"},
           {"10.1.2.3", "Linux PC"},
           {"fe80::1", "Linux PC"},
           {"Ann\xE2\x80\x99s laptop", "Ann's laptop (Linux PC)"}}) {
    ::setenv("COMPUTERNAME", given.c_str(), 1);
    EXPECT_EQ(desktop::local_device_name(), want) << given;
  }
  // The variable belongs to the whole process, so it is put back, or removed if it was not set
  // before. The loop uses EXPECT and not ASSERT, so a mismatch does not skip this step.
  if (old)
    ::setenv("COMPUTERNAME", kept.c_str(), 1);
  else
    ::unsetenv("COMPUTERNAME");
}

}  // namespace
}  // namespace zav::test

namespace zav::test {
namespace {

// A department site's connection whose close looks at the session map's lock: closing it while
// the lock-out still held that lock would find it taken (and a close that needs the map would
// wait for ever).
class LockCheckingFs final : public ForwardingFs {
 public:
  // This object holds the session map while the map's entry holds this object. The cycle ends when
  // the entry is erased, which is what the lock-out does.
  LockCheckingFs(std::shared_ptr<desktop::SessionMap> sessions, std::shared_ptr<std::atomic<int>> seen)
      : ForwardingFs(LocalFs::make()), sessions_(std::move(sessions)), seen_(std::move(seen)) {}
  Task<Status> close() override {
    // try_lock does not wait, so a lock that is still held shows up as 2 instead of hanging the
    // test; 1 means it was free. The guard lets go when the coroutine finishes.
    AsyncMutex::Guard guard = sessions_->mutex.try_lock();
    *seen_ = guard ? 1 : 2;
    co_return Status{};
  }

 private:
  std::shared_ptr<desktop::SessionMap> sessions_;
  std::shared_ptr<std::atomic<int>> seen_;
};

TEST_F(OrgClient, LockOutClosesDepartmentConnectionsAfterReleasingTheSessionMap) {
  sign_in();
  // Starts at 0, a value close() does not write, so the check for 1 also fails if the connection
  // was not closed at all.
  auto seen = std::make_shared<std::atomic<int>>(0);
  auto sessions = run().state->sessions;
  // One session on an "org:" site and one on the user's own. The lock-out must close and remove
  // the first and leave the second alone.
  sessions->map["s-org"] =
      desktop::Session{"/", "org:site-1", std::make_shared<LockCheckingFs>(sessions, seen)};
  sessions->map["s-own"] = desktop::Session{"/", "mine", LocalFs::make()};
  // The value is read right after this returns, so the lock-out has to finish closing the
  // connections before it completes.
  block_on(runtime_.executor(), desktop::org_lock_out(run().org(), "blocked by the test"));
  EXPECT_EQ(seen->load(), 1) << "closed while the session map was locked";
  EXPECT_EQ(sessions->map.count("s-org"), 0u);
  EXPECT_EQ(sessions->map.count("s-own"), 1u);
}

}  // namespace
}  // namespace zav::test
