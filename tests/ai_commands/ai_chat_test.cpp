// ai_chat as the page calls it: one request per turn to the connection the settings name, with its
// stored key; the reply in its fixed form; the argument failures as plain texts and the body's as
// CommandErrors, with nothing sent to the provider when the turn cannot start.
#include <gtest/gtest.h>

#include "tests/ai/ai_env.hpp"
#include "tests/commands/command_fixture.hpp"

namespace zav {
namespace {

using test::fake_ai_provider;
using test::fresh_scenario;

// Drives the ai_chat command with argument text as the page would send it and checks both ends:
// the reply's JSON and the requests the fake provider recorded. A test first saves its connections
// through save_settings, may store a key with ai_set_key, scripts the fake's answer for its own
// scenario, and then calls chat. Fresh scenario names keep the requests of one test apart from
// those of another, which is what lets a test count them or require that there are none.
class AiChat : public test::CommandFixture {
 protected:
  static std::string connection(const std::string& id, const std::string& base, const std::string& provider,
                                const std::string& name = "Fake", const std::string& model = "test-model") {
    // The values are pasted in without escaping, so they must not contain quotes or backslashes.
    return R"({"id":")" + id + R"(","name":")" + name + R"(","provider":")" + provider + R"(","baseUrl":")" +
           base + R"(","model":")" + model + R"("})";
  }
  void save_connections(const std::string& list) {
    auto r = call("save_settings", R"({"settings":{"aiConnections":[)" + list + "]}}");
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on with the
    // failure recorded.
    ASSERT_TRUE(r.ok) << r.json;
  }
  webview::Reply chat(const std::string& id, const std::string& messages = kQuestion,
                      const std::string& tools = "[]") {
    // messages and tools are pasted as JSON text, so a test can pass arrays of any shape; only the
    // id is put in quotes here.
    return call("ai_chat", R"({"connectionId":")" + id + R"(","system":"be brief","messages":)" + messages +
                               R"(,"tools":)" + tools + "}");
  }
  // It has to be static to serve as a default argument of chat; a non-static member could not.
  static constexpr const char* kQuestion = R"([{"role":"user","blocks":[{"type":"text","text":"hi"}]}])";

  const test::FakeAiProvider& fake = fake_ai_provider();
};

TEST_F(AiChat, OneTurnGoesToTheSavedConnectionWithItsKey) {
  const std::string s = fresh_scenario("chat-turn"), other = fresh_scenario("chat-other");
  const std::string id = fresh_scenario("conn");
  // Two connections of one id: the first is used.
  save_connections(connection(id, fake.base(s), "anthropic") + "," +
                   connection(id, fake.base(other), "anthropic"));
  ASSERT_TRUE(call("ai_set_key", R"({"id":")" + id + R"(","key":"sk-chat"})").ok);
  // The answer is in the provider's own terms: stop_reason "tool_use" and a "tool_use" block. The
  // reply must carry them as stop "tool" and a "tool_call" block with the same id, name and input.
  fake.script(
      s, R"([{"json":{"model":"fake-claude-2","stop_reason":"tool_use","content":[)"
         R"({"type":"text","text":"<script>alert(1)</script>"},)"
         R"({"type":"tool_use","id":"tu1","name":"list_folder","input":{"side":"local","path":"/tmp"}}]}}])");
  const std::string tools =
      R"([{"name":"list_folder","description":"List","parameters":{"type":"object"},"strict":true}])";
  auto r = chat(id, kQuestion, tools);
  ASSERT_TRUE(r.ok) << r.json;
  auto reply = json::parse(r.json);
  ASSERT_TRUE(reply);
  // The script tag in the text must come through unchanged; it is data for the page, not something
  // the command rewrites.
  EXPECT_EQ(
      json::write(*reply->find("blocks")),
      R"([{"type":"text","text":"<script>alert(1)</script>"},)"
      R"({"type":"tool_call","id":"tu1","name":"list_folder","input":{"side":"local","path":"/tmp"}}])");
  EXPECT_EQ(reply->find("stop")->as_string(), "tool");
  EXPECT_EQ(reply->find("model")->as_string(), "fake-claude-2");
  // The place of the keys is checked on the text itself, because finding a member by name would
  // succeed in any order.
  EXPECT_TRUE(r.json.starts_with(R"({"blocks":)")) << r.json;
  EXPECT_NE(r.json.find(R"(,"raw":)"), std::string::npos);
  auto sent = fake.requests(s);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].headers["x-api-key"], "sk-chat");
  EXPECT_NE(sent[0].body.find(R"("system":"be brief")"), std::string::npos);
  EXPECT_NE(sent[0].body.find(R"("name":"list_folder")"), std::string::npos);
  // The second connection has the same id but its own scenario, so an empty list here proves that
  // the first one was taken.
  EXPECT_TRUE(fake.requests(other).empty());

  // The reply's raw goes back in the next turn with the tool result.
  const std::string raw = json::write(*reply->find("raw"));
  // The assistant's message has empty blocks: the tool call "tu1" is carried by raw alone, and the
  // tool result that follows refers to it by that id.
  const std::string next =
      R"([{"role":"user","blocks":[{"type":"text","text":"hi"}]},)"
      R"({"role":"assistant","blocks":[],"raw":)" +
      raw + R"(},{"role":"user","blocks":[{"type":"tool_result","id":"tu1","content":"a\tb"}]}])";
  fake.script(s, R"([{"json":{"content":[{"type":"text","text":"done"}]}}])");
  r = chat(id, next, tools);
  ASSERT_TRUE(r.ok) << r.json;
  // An answer without a model and a stop_reason gives "" and "end". For this provider raw is the
  // content array as it was received.
  EXPECT_EQ(r.json, R"({"blocks":[{"type":"text","text":"done"}],"raw":[{"type":"text","text":"done"}],)"
                    R"("stop":"end","model":""})");
  // The scenario now holds both turns, so index 1 is the second request; the result's "id" has
  // become "tool_use_id" there.
  EXPECT_NE(fake.requests(s).at(1).body.find(R"("tool_use_id":"tu1")"), std::string::npos);
}

TEST_F(AiChat, OpenAiCompatibleWithoutKeyGoesWithoutOne) {
  const std::string s = fresh_scenario("chat-nokey"), id = fresh_scenario("conn");
  save_connections(connection(id, fake.base(s), "openai_compatible"));
  auto r = chat(id);
  ASSERT_TRUE(r.ok) << r.json;
  // Nothing was scripted for this scenario, so this is the fake's standard answer.
  EXPECT_NE(r.json.find(R"("text":"connected")"), std::string::npos);
  ASSERT_EQ(fake.requests(s).size(), 1u);
  // No key was stored for this id. The turn must go out without the header, not with an empty one.
  EXPECT_FALSE(fake.requests(s)[0].headers.contains("authorization"));
}

TEST_F(AiChat, TurnsThatCannotStart) {
  const std::string s = fresh_scenario("chat-fail"), id = fresh_scenario("conn");
  // The second connection's model is a single blank, which counts as none. It is
  // openai_compatible, which can go without a key, so a missing key cannot be what stops it.
  save_connections(connection(id, fake.base(s), "anthropic", "My Claude") + "," +
                   connection(id + "-nomodel", fake.base(s), "openai_compatible", "Local", " "));
  // Each answer is compared whole. An id with the exact "org-ai:" prefix is looked up among the
  // organisation's assistants and an unknown one among the saved connections, which shows in the
  // word "assistant" or "connection" of the message.
  struct Case {
    std::string id, answer;
  } cases[] = {
      {id,
       R"({"code":"INVALID_INPUT","message":"invalid input: add an API key for My Claude in Settings > AI )"
       R"(connections","retryable":false})"},
      {"no-such", R"({"code":"PATH_NOT_FOUND","message":"not found: that AI connection no longer exists",)"
                  R"("retryable":false})"},
      {"org-ai:x",
       R"({"code":"PATH_NOT_FOUND","message":"not found: that AI assistant is no longer offered",)"
       R"("retryable":false})"},
      {"org-ai:", R"({"code":"PATH_NOT_FOUND","message":"not found: that AI assistant is no longer offered",)"
                  R"("retryable":false})"},
      // Not the organisation's prefix: user connection ids.
      {"ORG-AI:x", R"({"code":"PATH_NOT_FOUND","message":"not found: that AI connection no longer exists",)"
                   R"("retryable":false})"},
      {"org-ai", R"({"code":"PATH_NOT_FOUND","message":"not found: that AI connection no longer exists",)"
                 R"("retryable":false})"},
      {id + "-nomodel", R"({"code":"INVALID_INPUT","message":"invalid input: choose a model for this AI )"
                        R"(connection in Settings","retryable":false})"},
  };
  for (const Case& c : cases) {
    auto r = chat(c.id);
    EXPECT_FALSE(r.ok) << c.id;
    EXPECT_EQ(r.json, c.answer) << c.id;
  }
  // Both saved connections point at this one scenario, so a single check after the loop covers
  // every case.
  EXPECT_TRUE(fake.requests(s).empty());
}

TEST_F(AiChat, ProviderFailuresReachThePage) {
  const std::string s = fresh_scenario("chat-503"), id = fresh_scenario("conn");
  save_connections(connection(id, fake.base(s), "openai_compatible"));
  // The provider's own message has to reach the page inside the error; the rest of the wording is
  // left open here.
  fake.script(s, R"([{"status":503,"json":{"error":{"message":"overloaded"}}}])");
  auto r = chat(id);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.json.find("overloaded"), std::string::npos) << r.json;
}

TEST_F(AiChat, ArgumentsThatCannotBeRead) {
  const std::string valid = kQuestion;
  // Each case names the first argument that cannot be read. The checks go in the order
  // connectionId, system, messages, tools. A null system is a wrong type, while an absent argument
  // is reported as a missing key. Faults deep inside messages or tools are reported under the
  // argument's name.
  struct Case {
    std::string args, text;
  } cases[] = {
      {R"({"system":"s","messages":[],"tools":[]})",
       "invalid args `connectionId` for command `ai_chat`: command ai_chat missing required key "
       "connectionId"},
      {R"({"connectionId":1,"system":"s","messages":[],"tools":[]})",
       "invalid args `connectionId` for command `ai_chat`: invalid type: integer `1`, expected a string"},
      {R"({"connectionId":"c","system":null,"messages":[],"tools":[]})",
       "invalid args `system` for command `ai_chat`: invalid type: null, expected a string"},
      {R"({"connectionId":"c","system":"s","tools":[]})",
       "invalid args `messages` for command `ai_chat`: command ai_chat missing required key messages"},
      {R"({"connectionId":"c","system":"s","messages":[{"blocks":[]}],"tools":[]})",
       "invalid args `messages` for command `ai_chat`: missing field `role`"},
      {R"({"connectionId":"c","system":"s","messages":[{"role":"user","blocks":[{"type":"image"}]}],"tools":[]})",
       "invalid args `messages` for command `ai_chat`: unknown variant `image`, expected one of `text`, "
       "`tool_call`, `tool_result`"},
      {R"({"connectionId":"c","system":"s","messages":)" + valid +
           R"(,"tools":[{"name":"n","description":"d"}]})",
       "invalid args `tools` for command `ai_chat`: missing field `parameters`"},
      // Both malformed: messages first.
      {R"({"connectionId":"c","system":"s","messages":{},"tools":7})",
       "invalid args `messages` for command `ai_chat`: invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    auto r = call("ai_chat", c.args);
    EXPECT_FALSE(r.ok) << c.args;
    // These failures are a bare JSON string and not an object with code and message, so the
    // expected text is quoted before the comparison.
    EXPECT_EQ(r.json, json::quoted(c.text)) << c.args;
  }
}

}  // namespace
}  // namespace zav
