// The messages and last changes against our fake organisation server: the paths and bodies sent,
// and the server's answers handed on unchanged.
#include <gtest/gtest.h>

#include "tests/org/org_env.hpp"

namespace zav::test {
namespace {

// Each test sends a command with its arguments as JSON text through run().call, then compares the
// answer with what the fake server recorded. The two helpers read only the newest recorded
// request, so they must follow directly after the call being checked, and they need at least one
// request to exist.
class OrgMessages : public OrgFixture {
 protected:
  std::string last_line() { return fake_org().request_lines().back(); }
  std::string last_body() { return fake_org().requests().back().find("body")->as_string(); }
};

TEST_F(OrgMessages, ListReadAndReply) {
  sign_in();
  // Both messages start unread; the counts 2, 1 and 0 checked below follow from this state.
  fake_org().state(
      R"({"messages":[)"
      R"({"id":1,"from_user_id":"a9","from_name":"Bo Admin","audience":"all","body":"Welcome","at":1700000000,"read":false},)"
      R"({"id":2,"from_user_id":"a9","from_name":"Bo Admin","audience":"u1","body":"Hi Ann","at":1700000100,"read":false}]})");
  auto all = run().call("org_messages", R"({"since":null})");
  ASSERT_TRUE(all.ok) << all.json;
  EXPECT_EQ(last_line(), "GET /api/v1/messages");
  EXPECT_EQ(
      all.json,
      R"({"messages":[{"id":1,"from_user_id":"a9","from_name":"Bo Admin","audience":"all","body":"Welcome",)"
      R"("at":1700000000,"read":false},{"id":2,"from_user_id":"a9","from_name":"Bo Admin","audience":"u1",)"
      R"("body":"Hi Ann","at":1700000100,"read":false}],"unread":2})");
  // Zero is a real value, unlike null above: it stays in the query instead of dropping it.
  EXPECT_TRUE(run().call("org_messages", R"({"since":0})").ok);
  EXPECT_EQ(last_line(), "GET /api/v1/messages?since=0");
  // Only message 2 comes after 1, so the unread count is 1 rather than 2.
  auto newer = run().call("org_messages", R"({"since":1})");
  EXPECT_NE(newer.json.find(R"("unread":1)"), std::string::npos) << newer.json;
  EXPECT_TRUE(run().call("org_messages", R"({"since":-5})").ok);
  EXPECT_EQ(last_line(), "GET /api/v1/messages?since=-5");

  EXPECT_EQ(run().call("org_mark_read", R"({"ids":[1,2]})").json, "null");
  EXPECT_EQ(last_body(), R"({"ids":[1,2]})");
  EXPECT_NE(run().call("org_messages", "{}").json.find(R"("unread":0)"), std::string::npos);
  // An empty list is still posted. The request before it was a GET with an empty body, so the body
  // seen here can only come from this call.
  EXPECT_EQ(run().call("org_mark_read", R"({"ids":[]})").json, "null");
  EXPECT_EQ(last_body(), R"({"ids":[]})");

  // In the raw string the \n is a JSON escape; the leading spaces and the final newline must both
  // survive, untrimmed.
  auto sent = run().call("org_send_message", R"({"body":"  thanks, see you\n"})");
  ASSERT_TRUE(sent.ok) << sent.json;
  EXPECT_EQ(last_body(), R"({"body":"  thanks, see you\n"})");
  EXPECT_NE(sent.json.find(R"("body":"  thanks, see you\n")"), std::string::npos) << sent.json;
  EXPECT_NE(sent.json.find(R"("from_user_id":"u1")"), std::string::npos) << sent.json;
  // No GET carried a body.
  for (const json::Value& r : fake_org().requests()) {
    if (r.find("method")->as_string() == "GET") {
      EXPECT_EQ(r.find("body")->as_string(), "");
    }
  }
}

TEST_F(OrgMessages, ArgumentsThatDoNotReadAreRefusedBeforeAnyRequest) {
  sign_in();
  // Counted after signing in, so that only requests made by the three refused calls could change
  // it.
  const std::size_t before = fake_org().requests().size();
  EXPECT_FALSE(run().call("org_messages", R"({"since":"1"})").ok);
  EXPECT_FALSE(run().call("org_mark_read", R"({"ids":[1.5]})").ok);
  EXPECT_FALSE(run().call("org_send_message", R"({})").ok);
  EXPECT_EQ(fake_org().requests().size(), before);
}

TEST_F(OrgMessages, FailuresArePassedOnUnchanged) {
  sign_in();
  fake_org().script(
      R"({"method":"POST","path":"/api/v1/messages","status":429,"body":{"message":"slow down"}})");
  auto r = run().call("org_send_message", R"({"body":"x"})");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.json.find("the organisation server answered 429: slow down"), std::string::npos) << r.json;
  // The bare object comes back as it is, with no "messages" or "unread" filled in.
  fake_org().script(R"({"method":"GET","path":"/api/v1/messages","delay":0.2,"status":200,"raw":"{}"})");
  EXPECT_EQ(run().call("org_messages", "{}").json, "{}");
}

TEST_F(OrgMessages, LastChangesOfDepartmentSitesOnly) {
  sign_in();
  const std::size_t before = fake_org().requests().size();
  // The prefix must match exactly: "org" lacks the colon and "Org:x" differs in case, so both get
  // the empty list.
  for (const char* id : {"device:pc", "mine", "org", "Org:x"})
    EXPECT_EQ(run().call("org_last_changes", std::string(R"({"profileId":")") + id + R"(","dir":"/"})").json,
              "[]")
        << id;
  EXPECT_EQ(fake_org().requests().size(), before);

  // The scripted path holds the expected encoding: the space becomes %20, each é its two UTF-8
  // bytes %C3%A9, and slashes stay.
  fake_org().script(
      R"({"path":"/api/v1/sites/d1/last-changes?dir=/Team%20Docs/%C3%A9t%C3%A9","body":[{"path":"/a"}]})");
  auto r = run().call("org_last_changes", R"({"profileId":"org:d1","dir":"/Team Docs/été"})");
  EXPECT_EQ(r.json, R"([{"path":"/a"}])");
  // Left unescaped, the & would end the dir value and start a second parameter.
  run().call("org_last_changes", R"({"profileId":"org:d1","dir":"a+b&c=d"})");
  EXPECT_EQ(last_line(), "GET /api/v1/sites/d1/last-changes?dir=a%2Bb%26c%3Dd");
  // A site id cannot reach another path of the server.
  run().call("org_last_changes", R"({"profileId":"org:../me?x=","dir":"/"})");
  EXPECT_EQ(last_line(), "GET /api/v1/sites/..%2Fme%3Fx%3D/last-changes?dir=/");
  // An id of just ".." has no slash to escape, so its dots are encoded; in "../me?x=" they stay,
  // being part of a longer piece.
  run().call("org_last_changes", R"({"profileId":"org:..","dir":"/"})");
  EXPECT_EQ(last_line(), "GET /api/v1/sites/%2E%2E/last-changes?dir=/");
}

}  // namespace
}  // namespace zav::test
