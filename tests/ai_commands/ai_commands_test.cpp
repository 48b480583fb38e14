// The AI connection commands as the page calls them, over a real Secret Service (GNOME Keyring on a
// private bus) and our fake provider: keys saved, replaced and removed, which connections have one,
// the connection test and the model list with every failure in the page's words, and a stored key
// that never goes to an address its connection was not saved with.
#include <gtest/gtest.h>

#include "platform/secret_store_libsecret.hpp"
#include "tests/ai/ai_env.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/keyring_session.hpp"
#include "tests/support/log_capture.hpp"

namespace zav {
namespace {

using test::fake_ai_provider;
using test::fresh_scenario;

// Runs the key, connection test and model list commands against a real keychain and the fake
// provider. The fixture makes one secret store and hands it to the command state, so a test can
// change a key through a command and then read the entry directly with stored, or put an entry
// there and see what the commands make of it. What was sent is read back from the fake by
// scenario, and what was logged through a capture opened before the call. Entries are told apart
// by fresh connection ids.
class AiCommands : public test::CommandFixture {
 protected:
  AiCommands() {
    // The keyring session comes first, so that it is up when the store is made and used. The
    // command state is then filled again with this store in place of what the base fixture gave
    // it.
    test::keyring_session();
    keychain_ = platform::make_os_secret_store();
    test::fill_command_state(*state_, state_->store, keychain_);
  }

  std::optional<std::string> stored(const std::string& id) {
    auto v = keychain_->get(ai_secret_key(id));
    // A failed read is recorded as a test failure and also returns nullopt, so a nullopt result
    // means "no entry" only when this check passed.
    EXPECT_TRUE(v) << v.error().message();
    return v ? *v : std::nullopt;
  }
  // A connection as the page writes it.
  static std::string connection(const std::string& id, const std::string& base,
                                const std::string& provider = "anthropic",
                                const std::string& model = "test-model") {
    return R"({"id":")" + id + R"(","name":"Fake","provider":")" + provider + R"(","baseUrl":")" + base +
           R"(","model":")" + model + R"("})";
  }
  void save_connections(const std::string& list) {
    // The list is pasted between the brackets as it is: the caller puts in the commas, and an
    // empty string saves no connections.
    auto r = call("save_settings", R"({"settings":{"aiConnections":[)" + list + "]}}");
    ASSERT_TRUE(r.ok) << r.json;
  }
  webview::Reply test_with(const std::string& conn, const std::string& key = "null") {
    // key is JSON text too, so a typed key needs its own quotes; the default null stands for no
    // key typed.
    return call("ai_test", R"({"connection":)" + conn + R"(,"key":)" + key + "}");
  }

  const test::FakeAiProvider& fake = fake_ai_provider();
  std::shared_ptr<SecretStore> keychain_;
};

TEST_F(AiCommands, KeysAreSavedReplacedAndRemoved) {
  const std::string id = fresh_scenario("key");
  auto set = [&](const std::string& key) {
    return call("ai_set_key", R"({"id":")" + id + R"(","key":)" + key + "}");
  };
  // Blanks around the key are trimmed before it is stored: "  abc  " is kept as "abc".
  auto r = set(R"("  abc  ")");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "null");
  EXPECT_EQ(stored(id), "abc");
  ASSERT_TRUE(set(R"("def")").ok);
  EXPECT_EQ(stored(id), "def");
  // A key of blanks alone is empty after trimming and removes the entry instead of storing "". A
  // null does the same below.
  ASSERT_TRUE(set(R"("   ")").ok);
  EXPECT_EQ(stored(id), std::nullopt);
  ASSERT_TRUE(set(R"("again")").ok);
  ASSERT_TRUE(set("null").ok);
  EXPECT_EQ(stored(id), std::nullopt);
  ASSERT_TRUE(set(R"("once more")").ok);
  r = call("ai_set_key", R"({"id":")" + id + R"("})");  // a missing key deletes too
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(stored(id), std::nullopt);
  r = call("ai_set_key", R"({"id":")" + id + R"("})");  // nothing there: still null
  EXPECT_TRUE(r.ok) << r.json;
}

TEST_F(AiCommands, ArgumentsThatCannotBeRead) {
  // The faults cover a missing argument, a wrong type, a missing field, an unknown provider and a
  // short array. The provider's name is matched with its case, so "Anthropic" is not known.
  struct Case {
    std::string command, args, text;
  } cases[] = {
      {"ai_set_key", R"({"key":"x"})",
       "invalid args `id` for command `ai_set_key`: command ai_set_key missing required key id"},
      {"ai_set_key", R"({"id":7})",
       "invalid args `id` for command `ai_set_key`: invalid type: integer `7`, expected a string"},
      {"ai_set_key", R"({"id":"a","key":true})",
       "invalid args `key` for command `ai_set_key`: invalid type: boolean `true`, expected a string"},
      {"ai_test", R"({"connection":{"id":"a","name":"n","provider":"anthropic","model":"m"}})",
       "invalid args `connection` for command `ai_test`: missing field `baseUrl`"},
      {"ai_list_models",
       R"({"connection":{"id":"a","name":"n","provider":"Anthropic","baseUrl":"","model":"m"}})",
       "invalid args `connection` for command `ai_list_models`: unknown variant `Anthropic`, expected "
       "`anthropic` or "
       "`openai_compatible`"},
      {"ai_test", R"({"connection":["a","n","anthropic","u"]})",
       "invalid args `connection` for command `ai_test`: invalid length 4, expected struct AiConnection with "
       "5 elements"},
  };
  for (const Case& c : cases) {
    auto r = call(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.args;
    EXPECT_EQ(r.json, json::quoted(c.text)) << c.args;
  }
  // Other members are ignored; the array form is read too.
  const std::string s = fresh_scenario("forms");
  // The provider may also be written as an object with the name as its single key and null as
  // value.
  auto r =
      call("ai_test", R"({"connection":{"extra":1,"id":"z","name":"n","provider":{"openai_compatible":null},)"
                      R"("baseUrl":")" +
                          fake.base(s) + R"(","model":"m"}})");
  EXPECT_TRUE(r.ok) << r.json;
  // The array form goes by position: id, name, provider, baseUrl, model. Both calls use
  // openai_compatible, so they succeed without a key.
  r = call("ai_test", R"({"connection":["z","n","openai_compatible",")" + fake.base(s) + R"(","m"]})");
  EXPECT_TRUE(r.ok) << r.json;
}

TEST_F(AiCommands, KeysPresentListsConnectionsWithAnEntry) {
  const std::string a = fresh_scenario("present-a"), b = fresh_scenario("present-b");
  // Connection b is saved twice under one id, to show below that the answer goes through the
  // connections and not through the distinct ids.
  save_connections(connection(a, "https://x") + "," + connection(b, "https://x") + "," +
                   connection(b, "https://y"));
  auto r = call("ai_keys_present");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "[]");
  ASSERT_TRUE(keychain_->set(ai_secret_key(b), ""));  // an empty value counts as present
  // This value is put in the state's secrets and not in the keychain, so a must stay out of the
  // answer.
  state_->secrets->remember(ai_secret_key(a), "for this run only");
  r = call("ai_keys_present");
  // One entry in the keychain answers for both connections named b, so its id is listed twice.
  EXPECT_EQ(r.json, "[\"" + b + "\",\"" + b + "\"]");
  save_connections("");
  // With no connections saved there is nothing to list, whatever was put in the keychain before.
  EXPECT_EQ(call("ai_keys_present").json, "[]");
}

TEST_F(AiCommands, ConnectionTestAnswersWhoAnswered) {
  const std::string s = fresh_scenario("test-ok");
  const std::string id = fresh_scenario("conn");
  // The capture has to be open before the call, or the success line looked for below would be
  // missed.
  test::LogCapture logs;
  // This connection was not saved: the test works from the connection and key in its arguments.
  // The typed key is trimmed, as the header below shows.
  auto r = test_with(connection(id, fake.base(s)), R"("  sk-typed  ")");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, R"("fake-claude-1 answered: connected")");
  auto sent = fake.requests(s);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].headers["x-api-key"], "sk-typed");
  // The whole body is fixed here, including the order of its keys, which is alphabetical at each
  // level.
  EXPECT_EQ(
      sent[0].body,
      R"({"max_tokens":16000,"messages":[{"content":[{"text":"Reply with the single word: connected",)"
      R"("type":"text"}],"role":"user"}],"model":"test-model","system":"You are a connection test. Answer )"
      R"(in one word."})");
  const auto infos = logs.messages(log::Level::Info);
  EXPECT_NE(std::find(infos.begin(), infos.end(), "ai: test of Fake succeeded (fake-claude-1)"), infos.end());

  // No model named in the reply: the connection's own, untrimmed; the texts joined without a gap.
  const std::string o = fresh_scenario("test-halves");
  fake.script(o, R"([{"json":{"choices":[{"message":{"content":"  conn"}}]}}])");
  r = test_with(connection(id, fake.base(o), "openai_compatible", " local-7b "));
  ASSERT_TRUE(r.ok) << r.json;
  // The model keeps its blanks while the answer's text is trimmed: "  conn" becomes "conn", which
  // leaves two blanks before "answered".
  EXPECT_EQ(r.json, R"(" local-7b  answered: conn")");
  EXPECT_FALSE(fake.requests(o).at(0).headers.contains("authorization"));
  const std::string h = fresh_scenario("test-join");
  // The two texts " conn" and "ected " must give "connected": joined with nothing between them and
  // without the blanks at the ends.
  fake.script(h,
              R"([{"json":{"content":[{"type":"text","text":" conn"},{"type":"text","text":"ected "}]}}])");
  r = test_with(connection(id, fake.base(h), "anthropic", "m1"), R"("sk")");
  EXPECT_EQ(r.json, R"("m1 answered: connected")");
}

TEST_F(AiCommands, ConnectionTestFailuresInThePagesWords) {
  const std::string id = fresh_scenario("conn");
  // An empty script means nothing is set up at the fake: those cases fail for want of a key or a
  // model. The provider's message is taken from error.message, from a top-level message, or from a
  // plain body such as "boom". In this table only the 429 is marked retryable; 401 and 403 both
  // become AUTH_FAILED.
  struct Case {
    std::string script, provider, model, key, answer;
  } cases[] = {
      {R"([{"status":401,"json":{"error":{"message":"nope"}}}])", "anthropic", "m", R"("sk-x")",
       R"({"code":"AUTH_FAILED","message":"authentication failed: Fake rejected the API key: nope","retryable":false})"},
      {R"([{"status":403,"json":{"message":"forbidden"}}])", "openai_compatible", "m", "null",
       R"({"code":"AUTH_FAILED","message":"authentication failed: Fake rejected the API key: forbidden","retryable":false})"},
      {R"([{"status":404,"json":{"error":{"message":"no model m"}}}])", "openai_compatible", "m", "null",
       R"({"code":"INVALID_INPUT","message":"invalid input: Fake: not found (no model m). Check the base URL and model )"
       R"(name.","retryable":false})"},
      {R"([{"status":429,"headers":{"Retry-After":"30"},"json":{"error":{"message":"slow"}}}])", "anthropic",
       "m", R"("sk-x")",
       R"({"code":"CONNECTION","message":"connection error: Fake is rate limiting requests: slow","retryable":true})"},
      {R"([{"status":500,"body":"boom"}])", "openai_compatible", "m", "null",
       R"({"code":"PROTOCOL_ERROR","message":"protocol error: Fake returned HTTP 500: boom","retryable":false})"},
      {"", "anthropic", "m", "null",
       R"({"code":"INVALID_INPUT","message":"invalid input: add an API key for Fake","retryable":false})"},
      {"", "anthropic", "  ", R"("sk-x")",
       R"({"code":"INVALID_INPUT","message":"invalid input: choose a model for this AI connection in Settings",)"
       R"("retryable":false})"},
  };
  for (const Case& c : cases) {
    // Each case gets its own scenario, so an answer scripted for one cannot be served to the next.
    const std::string s = fresh_scenario("test-fail");
    if (!c.script.empty()) fake.script(s, c.script);
    auto r = test_with(connection(id, fake.base(s), c.provider, c.model), c.key);
    EXPECT_FALSE(r.ok) << c.script;
    EXPECT_EQ(r.json, c.answer) << c.script;
  }
}

TEST_F(AiCommands, ModelListIsSorted) {
  const std::string s = fresh_scenario("list");
  auto r =
      call("ai_list_models", R"({"connection":)" + connection("m", fake.base(s), "openai_compatible") + "}");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, R"(["alpha-small","mid-7b","zeta-large"])");
  const std::string a = fresh_scenario("list-a");
  r = call("ai_list_models", R"({"connection":)" + connection("m", fake.base(a)) + R"(,"key":"sk-l"})");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, R"(["claude-a","claude-b"])");
  // A key of blanks counts as none. For anthropic that is refused, although the same address
  // answered just before.
  r = call("ai_list_models", R"({"connection":)" + connection("m", fake.base(a)) + R"(,"key":"  "})");
  EXPECT_EQ(
      r.json,
      R"({"code":"INVALID_INPUT","message":"invalid input: add an API key for Fake","retryable":false})");
}

TEST_F(AiCommands, StoredKeyGoesOnlyToTheSavedAddress) {
  const std::string id = fresh_scenario("bound");
  const std::string home = fresh_scenario("bound-home"), other = fresh_scenario("bound-other");
  save_connections(connection(id, fake.base(home)));
  ASSERT_TRUE(call("ai_set_key", R"({"id":")" + id + R"(","key":"sk-stored-key"})").ok);
  EXPECT_EQ(call("ai_keys_present").json, "[\"" + id + "\"]");

  // The saved address (written a little differently) gets the stored key.
  auto r = test_with(connection(id, " " + fake.base(home) + "/"));
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(fake.requests(home).at(0).headers["x-api-key"], "sk-stored-key");

  // An address edited in the form but not saved: the stored key stays home.
  r = test_with(connection(id, fake.base(other)));
  // The id matches a saved connection, but the address does not. The command acts as if no key
  // were stored and asks for one.
  EXPECT_EQ(
      r.json,
      R"({"code":"INVALID_INPUT","message":"invalid input: add an API key for Fake","retryable":false})");
  // openai_compatible is used because it goes out without a key. The request really reaches the
  // other address, and its headers can be looked at.
  r = call("ai_list_models",
           R"({"connection":)" + connection(id, fake.base(other), "openai_compatible") + "}");
  ASSERT_TRUE(r.ok) << r.json;
  // Both headers are checked, since the key travels in x-api-key for one provider and in
  // authorization for the other.
  for (const auto& sent : fake.requests(other)) {
    EXPECT_FALSE(sent.headers.contains("x-api-key"));
    EXPECT_FALSE(sent.headers.contains("authorization"));
  }

  // Saving the same address written differently keeps the key; saving another removes it.
  save_connections(connection(id, fake.base(home) + "//"));
  EXPECT_EQ(stored(id), "sk-stored-key");
  save_connections(connection(id, fake.base(other)));
  // The entry itself is gone from the keychain, not just held back, so the old key cannot follow
  // the connection to its new address.
  EXPECT_EQ(stored(id), std::nullopt);
  EXPECT_EQ(call("ai_keys_present").json, "[]");
  r = test_with(connection(id, fake.base(other)));
  EXPECT_FALSE(r.ok);
  // The bodies are searched as well, over the requests of the whole test, because a header check
  // alone would not see a key placed there.
  for (const auto& sent : fake.requests(other))
    EXPECT_EQ(sent.body.find("sk-stored-key"), std::string::npos);
}

TEST_F(AiCommands, KeysNeverReachAnswersOrTheLog) {
  const std::string id = fresh_scenario("hidden");
  const std::string s = fresh_scenario("hidden-echo");
  save_connections(connection(id, fake.base(s), "openai_compatible"));
  ASSERT_TRUE(call("ai_set_key", R"({"id":")" + id + R"(","key":"sk-never-shown"})").ok);
  // The fake repeats the key inside its error message, so an answer or log line that passed the
  // message on unchanged would show it.
  fake.script(
      s, R"([{"status":401,"json":{"error":{"message":"Incorrect API key provided: sk-never-shown"}}}])");
  test::LogCapture logs;
  std::vector<std::string> answers;
  answers.push_back(test_with(connection(id, fake.base(s), "openai_compatible")).json);
  answers.push_back(
      call("ai_list_models", R"({"connection":)" + connection(id, fake.base(s), "openai_compatible") + "}")
          .json);
  // The two remaining answers come from commands that only report state; they must not carry the
  // key either.
  answers.push_back(call("ai_keys_present").json);
  answers.push_back(call("get_settings").json);
  // This proves the key was in use and was sent. Without it, the searches below could pass simply
  // because no key was there.
  EXPECT_EQ(fake.requests(s).at(0).headers["authorization"], "Bearer sk-never-shown");
  for (const auto& a : answers)
    EXPECT_EQ(a.find("sk-never-shown"), std::string::npos) << a;
  // Events of every level are searched, not only the informational ones.
  for (const auto& e : logs.events())
    EXPECT_EQ(e.message.find("sk-never-shown"), std::string::npos) << e.message;
}

}  // namespace
}  // namespace zav
