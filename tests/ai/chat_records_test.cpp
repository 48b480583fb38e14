// The assistant's records as the page sends and receives them: messages, blocks and tool
// definitions read in both forms with the reader's exact failure texts, the reply written in its
// fixed key order, and the organisation assistants named by "org-ai:" ids.
#include <gtest/gtest.h>

#include "core/ai/chat_json.hpp"
#include "core/ai/org_assistant.hpp"

namespace zav {
namespace {

// Pins the JSON forms of the assistant's records and how an organisation assistant's id becomes a
// connection. Test input is parsed to a JSON value and then decoded to a typed record by from;
// failure_of builds on it and reduces the outcome to one string, so tables of input and expected
// text can be compared line by line. Replies are checked the other way, as written text. The
// organisation tests share one signed-in state and copy it to take away one part at a time.
template <class T>
Result<T> from(std::string_view text) {
  auto parsed = json::parse(text, {.keep_duplicates = true});  // the typed reader refuses them
  EXPECT_TRUE(parsed) << text;
  // EXPECT_TRUE only records the failure and goes on, so this return keeps the next line from
  // dereferencing a missing value.
  if (!parsed) return fail(CoreError::invalid("unparsable test input"));
  return json::decode<T>(*parsed);
}

template <class T>
std::string failure_of(std::string_view text) {
  auto r = from<T>(text);
  // Input that is read without error gives "(read)", so a record accepted by mistake shows up as a
  // text mismatch in the tables below.
  return r ? std::string("(read)") : r.error().detail;
}

TEST(ChatRecords, MessagesAreReadInBothForms) {
  auto m = from<ChatMsg>(R"({"role":"user","blocks":[]})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->role, "user");
  EXPECT_TRUE(m->blocks.empty());
  EXPECT_FALSE(m->raw);
  // A null raw counts as no raw, and a member the record does not know, here "type", is passed
  // over.
  m = from<ChatMsg>(R"({"role":"assistant","blocks":[],"raw":null,"type":"ignored"})");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->raw);
  // In the array form the members go by position: role, blocks, raw. The last may be left out, so
  // two elements are enough.
  m = from<ChatMsg>(R"(["user",[]])");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->role, "user");
  EXPECT_FALSE(m->raw);
  m = from<ChatMsg>(R"(["assistant",[{"type":"text","text":"hi"}],{"id":"r"}])");
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->raw);
  EXPECT_EQ(json::write(*m->raw), R"({"id":"r"})");
  ASSERT_EQ(m->blocks.size(), 1u);
  EXPECT_EQ(std::get<TextBlock>(m->blocks[0]).text, "hi");
}

TEST(ChatRecords, BlocksOfEachKind) {
  auto b = from<Block>(R"({"type":"tool_result","id":"t1","content":"ok"})");
  ASSERT_TRUE(b);
  // A result without is_error is read as no error, in the object form here and in the array form
  // below.
  EXPECT_EQ(std::get<ToolResultBlock>(*b), (ToolResultBlock{"t1", "ok", false}));
  // The tag comes last here: the kind of block must be found wherever "type" stands among the
  // members.
  b = from<Block>(R"({"id":"t1","content":"no","is_error":true,"type":"tool_result"})");
  ASSERT_TRUE(b);
  EXPECT_TRUE(std::get<ToolResultBlock>(*b).is_error);
  b = from<Block>(R"(["tool_result","t2","x"])");
  ASSERT_TRUE(b);
  EXPECT_EQ(std::get<ToolResultBlock>(*b), (ToolResultBlock{"t2", "x", false}));
  b = from<Block>(R"({"type":"tool_call","id":"t1","name":"list","input":null})");
  ASSERT_TRUE(b);
  // A null input is a value and is kept as null; leaving the member out is a failure, as the block
  // table below shows.
  EXPECT_TRUE(std::get<ToolCallBlock>(*b).input.is_null());
  b = from<Block>(R"(["tool_call","t3","read",{"path":"/a"}])");
  ASSERT_TRUE(b);
  EXPECT_EQ(json::write(std::get<ToolCallBlock>(*b).input), R"({"path":"/a"})");
  b = from<Block>(R"(["text","hello"])");
  ASSERT_TRUE(b);
  EXPECT_EQ(std::get<TextBlock>(*b).text, "hello");
}

TEST(ChatRecords, ReadingFailuresInTheReadersWords) {
  // The texts are compared whole, so a changed word or quote fails. For arrays the length is the
  // number of elements found: ["user"] gives 1 and ["user",[],null,1] gives 4. When both fields
  // are missing, role is the one reported.
  struct Case {
    std::string_view input, text;
  } messages[] = {
      {R"({"blocks":[]})", "missing field `role`"},
      {R"({})", "missing field `role`"},
      {R"({"role":"user"})", "missing field `blocks`"},
      {R"({"role":"user","role":"user","blocks":[]})", "duplicate field `role`"},
      {R"(["user",[],null,1])", "invalid length 4, expected fewer elements in array"},
      {R"(["user"])", "invalid length 1, expected struct ChatMsg with 3 elements"},
      {R"("user")", "invalid type: string \"user\", expected struct ChatMsg"},
      {"null", "invalid type: null, expected struct ChatMsg"},
      {R"({"role":5,"blocks":[]})", "invalid type: integer `5`, expected a string"},
      {R"({"role":"user","blocks":{}})", "invalid type: map, expected a sequence"},
      {R"({"role":"user","blocks":[{"type":"image"}]})",
       "unknown variant `image`, expected one of `text`, `tool_call`, `tool_result`"},
  };
  for (const Case& c : messages)
    EXPECT_EQ(failure_of<ChatMsg>(c.input), c.text) << c.input;
  // For blocks in array form the lengths leave out the tag: ["text"] counts as 0 and
  // ["tool_call","t1","n"] as 2. Too few elements name the variant, too many only the sequence.
  // The tag is matched with its case, so "Text" is unknown. The text for a short tool_result
  // speaks of 3 elements although 2 after the tag are enough.
  Case blocks[] = {
      {R"({"text":"x"})", "missing field `type`"},
      {R"([])", "missing field `type`"},
      {R"({"type":"text","type":"text","text":"x"})", "duplicate field `type`"},
      {R"({"type":1,"text":"x"})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"type":"Text","text":"x"})",
       "unknown variant `Text`, expected one of `text`, `tool_call`, `tool_result`"},
      {R"({"type":"text"})", "missing field `text`"},
      {R"({"type":"text","text":"a","text":"b"})", "duplicate field `text`"},
      {R"({"type":"tool_result","id":"t1","content":{"a":1}})", "invalid type: map, expected a string"},
      {R"({"type":"tool_result","id":"t1","content":"c","is_error":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"type":"tool_call","id":"t1","name":"list"})", "missing field `input`"},
      {R"(["text"])", "invalid length 0, expected struct variant Block::Text with 1 element"},
      {R"(["tool_call","t1","n"])",
       "invalid length 2, expected struct variant Block::ToolCall with 3 elements"},
      {R"(["tool_result","t1"])",
       "invalid length 1, expected struct variant Block::ToolResult with 3 elements"},
      {R"(["text","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["tool_result","t1","c",false,1])", "invalid length 4, expected 3 elements in sequence"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum Block"},
      {"1.5", "invalid type: floating point `1.5`, expected internally tagged enum Block"},
      {R"("text")", "invalid type: string \"text\", expected internally tagged enum Block"},
  };
  for (const Case& c : blocks)
    EXPECT_EQ(failure_of<Block>(c.input), c.text) << c.input;
}

TEST(ChatRecords, ToolDefinitions) {
  auto d = from<ToolDef>(R"({"name":"n","description":"d","parameters":null,"strict":true})");
  ASSERT_TRUE(d);
  // As with a tool call's input, null parameters are present and kept, while absent ones are a
  // failure. The extra "strict" member is ignored.
  EXPECT_TRUE(d->parameters.is_null());
  EXPECT_EQ(failure_of<ToolDef>(R"({"name":"n","description":"d"})"), "missing field `parameters`");
  EXPECT_EQ(failure_of<ToolDef>(R"(["n","d"])"), "invalid length 2, expected struct ToolDef with 3 elements");
  EXPECT_EQ(failure_of<ToolDef>("7"), "invalid type: integer `7`, expected struct ToolDef");
}

TEST(ChatRecords, RepliesAreWrittenInTheirKeyOrder) {
  // A default reply still writes all four keys, with null for the absent raw and "end" as its
  // stop.
  EXPECT_EQ(json::write(ChatReply{}), R"({"blocks":[],"raw":null,"stop":"end","model":""})");
  ChatReply r;
  r.blocks.push_back(TextBlock{"<b>hi</b>"});
  r.blocks.push_back(ToolCallBlock{"c1", "list_folder", *json::parse(R"({"side":"local","path":"/"})")});
  r.blocks.push_back(ToolResultBlock{"c1", "ok", false});
  r.stop = ChatStop::Tool;
  r.model = "m";
  r.raw = *json::parse(R"({"role":"assistant"})");
  // The whole text is compared, which fixes the key order, keeps the markup in the text unescaped,
  // and shows that is_error is written even when false. The input keeps its own member order, side
  // before path.
  EXPECT_EQ(
      json::write(r),
      R"({"blocks":[{"type":"text","text":"<b>hi</b>"},{"type":"tool_call","id":"c1","name":"list_folder",)"
      R"("input":{"side":"local","path":"/"}},{"type":"tool_result","id":"c1","content":"ok","is_error":false}],)"
      R"("raw":{"role":"assistant"},"stop":"tool","model":"m"})");
}

OrgAiInputs signed_in(std::string_view list) {
  OrgAiInputs org;
  // The two trailing slashes are there on purpose: the base addresses expected below have a single
  // slash before "api".
  org.server_url = "https://org.example//";
  org.token = "tok";
  org.ai = json::parse(list)->items();
  return org;
}

TEST(OrgAssistants, NamedByTheirId) {
  // The prefix is matched with its case and needs its colon, but nothing has to follow it.
  EXPECT_TRUE(is_org_ai_id("org-ai:"));
  EXPECT_FALSE(is_org_ai_id("ORG-AI:x"));
  EXPECT_FALSE(is_org_ai_id("org-ai"));
  // The list mixes entries to get past: a bare number, two entries with id "a1", an empty id, and
  // a provider and name of the wrong type.
  const auto org = signed_in(
      R"([7,{"id":"a1","provider":"Anthropic"},{"id":"a1","name":"later"},)"
      R"({"id":"c","provider":"anthropic","name":"Claude","model":"m"},{"id":""},{"id":"d","provider":3,"name":4}])");
  auto a = org_ai_connection("org-ai:a1", org);
  ASSERT_TRUE(a);
  // The first "a1" wins, so the name is empty and not "later". Its provider "Anthropic" differs in
  // case from the known "anthropic" and falls back to OpenaiCompatible.
  EXPECT_EQ(a->connection,
            (AiConnection{"a1", "", AiProvider::OpenaiCompatible, "https://org.example/api/v1/ai/a1", ""}));
  EXPECT_EQ(a->key, "tok");
  auto c = org_ai_connection("org-ai:c", org);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->connection,
            (AiConnection{"c", "Claude", AiProvider::Anthropic, "https://org.example/api/v1/ai/c", "m"}));
  // With nothing after the prefix the id is the empty string, which the list does contain, so this
  // is a match and the address ends in a slash.
  auto empty = org_ai_connection("org-ai:", org);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->connection.baseUrl, "https://org.example/api/v1/ai/");
  auto d = org_ai_connection("org-ai:d", org);
  ASSERT_TRUE(d);
  // A provider or name that is not a string is treated like an absent one and does not make the
  // lookup fail.
  EXPECT_EQ(d->connection.provider, AiProvider::OpenaiCompatible);
  EXPECT_EQ(d->connection.name, "");

  const std::string not_offered = "not found: that AI assistant is no longer offered";
  EXPECT_EQ(org_ai_connection("org-ai:zz", org).error().message(), not_offered);
  // Without a token or without a server address the answer is the same as for an unknown id, even
  // though "a1" is in the list.
  auto signed_out = org;
  signed_out.token.reset();
  EXPECT_EQ(org_ai_connection("org-ai:a1", signed_out).error().message(), not_offered);
  auto no_server = org;
  no_server.server_url.reset();
  EXPECT_EQ(org_ai_connection("org-ai:a1", no_server).error().message(), not_offered);
  // Only an absent token counts as signed out; an empty one is still a token and the lookup
  // succeeds.
  auto empty_token = org;
  empty_token.token = "";
  ASSERT_TRUE(org_ai_connection("org-ai:a1", empty_token));
}

}  // namespace
}  // namespace zav
