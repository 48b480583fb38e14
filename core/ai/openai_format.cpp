/*
 * Turns chat records into an OpenAI-compatible chat completions request and reads the reply back
 * into the same block types. On the way out, openai_request wraps openai_body, which writes the
 * system text first and then lets add_entries append zero or more list entries per message. On the
 * way in, read_openai_reply picks fields through at_path and string_or, so a member that is
 * missing or of the wrong type falls back instead of failing. Tool-call arguments travel as JSON
 * text inside a string: openai_tool_calls writes that text and read_openai_reply parses it. The
 * functions share no state.
 */
#include "core/ai/ai_http.hpp"
#include "core/ai/provider_formats.hpp"
#include "core/json/parse.hpp"
#include "core/json/pretty.hpp"
#include "core/text/unicode.hpp"

namespace zav {
namespace {

using json::Value;

// The texts of the message's text blocks joined with one line feed; whether there was any.
std::pair<std::string, bool> joined_texts(const std::vector<Block>& blocks) {
  std::string out;
  // Tracks whether a text block was seen, not whether out has characters, so an empty first block
  // still gets its separator: "" then "b" gives "\nb". It also lets a caller tell one empty text
  // block from none.
  bool any = false;
  for (const Block& b : blocks) {
    const auto* t = std::get_if<TextBlock>(&b);
    if (!t) continue;
    if (any) out += '\n';
    out += t->text;
    any = true;
  }
  return {std::move(out), any};
}

// An assistant message always becomes exactly one entry. Any other role may become several, or
// none when it holds neither tool results nor text.
void add_entries(Value& list, const ChatMsg& m) {
  if (m.role == "assistant") {
    std::string text = joined_texts(m.blocks).first;
    // The condition is evaluated before either branch, so text is tested before it is moved from.
    // Assistant text that is empty is sent as a default Value rather than as "".
    Value entry =
        Value::object({{"role", "assistant"}, {"content", text.empty() ? Value() : Value(std::move(text))}});
    std::vector<Value> calls = openai_tool_calls(m.blocks);
    if (!calls.empty()) entry.set("tool_calls", Value::array(std::move(calls)));
    list.push_back(std::move(entry));
    return;
  }
  // Tool results go before the user's text whatever their block order, because the protocol
  // expects tool entries directly after the assistant entry that made the calls. Blocks result,
  // text, result become tool, tool, user.
  for (const Block& b : m.blocks) {
    const auto* r = std::get_if<ToolResultBlock>(&b);
    if (!r) continue;
    // The entry has no separate error flag, so a failure is told in the text: content "no such
    // file" with is_error set is sent as "Error: no such file".
    list.push_back(Value::object({{"role", "tool"},
                                  {"tool_call_id", r->id},
                                  {"content", r->is_error ? "Error: " + r->content : r->content}}));
  }
  auto [text, any] = joined_texts(m.blocks);
  if (any) list.push_back(Value::object({{"role", "user"}, {"content", std::move(text)}}));
}

// Follows the keys one object at a time and gives null as soon as a step is missing or is not an
// object. The value found may be of any type, and the pointer refers into v, so v must outlive it.
const Value* at_path(const Value* v, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    if (!v || !v->is_object()) return nullptr;
    v = v->find(k);
  }
  return v;
}

// The fallback stands in for a null pointer or a non-string; an empty string counts as present and
// is returned as it is.
std::string string_or(const Value* v, std::string fallback) {
  return v && v->is_string() ? v->as_string() : std::move(fallback);
}

}  // namespace

HttpHeader bearer_header(std::string_view key) {
  return {"Authorization", "Bearer " + std::string(key), true};
}

std::vector<Value> openai_tool_calls(const std::vector<Block>& blocks) {
  std::vector<Value> out;
  for (const Block& b : blocks) {
    const auto* c = std::get_if<ToolCallBlock>(&b);
    if (!c) continue;
    out.push_back(Value::object(
        {{"id", c->id},
         {"type", "function"},
         {"function",
          Value::object({{"name", c->name}, {"arguments", json::write_compact_sorted(c->input)}})}}));
  }
  return out;
}

Value openai_body(const AiConnection& connection, std::string_view system,
                  const std::vector<ChatMsg>& messages, const std::vector<ToolDef>& tools) {
  Value body = Value::object();
  body.set("model", std::string(text::trim_unicode_space(connection.model)));
  Value list = Value::array();
  list.push_back(Value::object({{"role", "system"}, {"content", std::string(system)}}));
  for (const ChatMsg& m : messages)
    add_entries(list, m);
  body.set("messages", std::move(list));
  // Without tools the member is left out altogether instead of being sent as an empty array.
  if (!tools.empty()) {
    Value defs = Value::array();
    for (const ToolDef& t : tools)
      defs.push_back(Value::object({{"type", "function"},
                                    {"function", Value::object({{"name", t.name},
                                                                {"description", t.description},
                                                                {"parameters", t.parameters}})}}));
    body.set("tools", std::move(defs));
  }
  return body;
}

HttpRequest openai_request(const std::optional<std::string>& key, const AiConnection& connection,
                           std::string_view system, const std::vector<ChatMsg>& messages,
                           const std::vector<ToolDef>& tools) {
  HttpRequest r;
  r.method = "POST";
  r.url = trim_base_url(connection.baseUrl) + "/chat/completions";
  // A missing key is no error here: the request simply goes out without an Authorization header,
  // as servers that need no key expect.
  if (key && !key->empty()) r.headers.push_back(bearer_header(*key));
  r.headers.push_back({"Content-Type", "application/json"});
  r.body = json::write_compact_sorted(openai_body(connection, system, messages, tools));
  return r;
}

Result<ChatReply> read_openai_reply(const Value& reply) {
  ChatReply out;
  out.model = string_or(reply.is_object() ? reply.find("model") : nullptr, "");
  const Value* choices = reply.is_object() ? reply.find("choices") : nullptr;
  if (!choices || !choices->is_array() || choices->items().empty())
    return fail(CoreError::protocol("the AI service returned no answer"));
  // Only the first choice is read. If it is not an object, the reply still succeeds, with no
  // blocks and ChatStop::End.
  const Value& choice = choices->items().front();
  const Value* message = choice.is_object() ? choice.find("message") : nullptr;
  if (message && message->is_object()) {
    const Value* content = message->find("content");
    if (content && content->is_string() && !content->as_string().empty())
      out.blocks.push_back(TextBlock{content->as_string()});
    const Value* calls = message->find("tool_calls");
    if (calls && calls->is_array()) {
      for (const Value& call : calls->items()) {
        // Absent arguments are read as "{}", while text that does not parse, such as a cut-off
        // {"a":, becomes an empty object below. Either way the call keeps its block, id and name.
        const std::string arguments = string_or(at_path(&call, {"function", "arguments"}), "{}");
        auto input = json::parse(arguments, {.keep_duplicates = true});
        out.blocks.push_back(ToolCallBlock{string_or(call.is_object() ? call.find("id") : nullptr, ""),
                                           string_or(at_path(&call, {"function", "name"}), ""),
                                           input ? std::move(*input) : Value::object()});
      }
    }
  }
  // A tool-call block outranks finish_reason: one call together with "length" gives Tool, not
  // MaxTokens. The reason decides only when there is no call, and a missing or unknown one gives
  // End.
  bool tool = false;
  for (const Block& b : out.blocks)
    tool = tool || std::holds_alternative<ToolCallBlock>(b);
  const std::string reason = string_or(choice.is_object() ? choice.find("finish_reason") : nullptr, "");
  out.stop = tool                         ? ChatStop::Tool
             : reason == "length"         ? ChatStop::MaxTokens
             : reason == "content_filter" ? ChatStop::Refusal
                                          : ChatStop::End;
  return out;
}

}  // namespace zav
