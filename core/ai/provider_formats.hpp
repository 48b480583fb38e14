// The two wire formats of one assistant turn, as pure functions: the request each provider gets
// (body, address, headers) and the reading of its reply into a ChatReply. No I/O; chat_round
// (chat_round.hpp) sends what these build. Every object of a body is written with its members in
// ascending byte order of their keys (json::write_compact_sorted), the page's own values included.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ai/chat_records.hpp"
#include "core/error.hpp"
#include "core/json/value.hpp"
#include "core/net/http_types.hpp"
#include "core/store/settings.hpp"

namespace zav {

// ---- Anthropic messages ----
// The body: model (trimmed), max_tokens 16000, system, messages (an assistant message with a raw
// value is sent as that value), tools when any, and "fallbacks" under the fallback rule.
json::Value anthropic_body(const AiConnection& connection, std::string_view system,
                           const std::vector<ChatMsg>& messages, const std::vector<ToolDef>& tools);
// POST {base}/v1/messages with x-api-key, anthropic-version and, under the fallback rule,
// anthropic-beta. The key must be present (chat_round checks).
HttpRequest anthropic_request(std::string_view key, const AiConnection& connection, std::string_view system,
                              const std::vector<ChatMsg>& messages, const std::vector<ToolDef>& tools);
// Whether the trimmed base URL begins with the public endpoint and the trimmed model is one of the
// models with a server-side fallback.
bool anthropic_fallback_applies(const AiConnection& connection);
std::vector<Block> parse_anthropic_content(const std::vector<json::Value>& items);
// Never fails: missing members fall back (no model, stop_reason "end_turn", content []).
ChatReply read_anthropic_reply(const json::Value& reply);

// ---- OpenAI-compatible chat completions ----
json::Value openai_body(const AiConnection& connection, std::string_view system,
                        const std::vector<ChatMsg>& messages, const std::vector<ToolDef>& tools);
// POST {base}/chat/completions; "Authorization: Bearer {key}" only for a present, non-empty key.
HttpRequest openai_request(const std::optional<std::string>& key, const AiConnection& connection,
                           std::string_view system, const std::vector<ChatMsg>& messages,
                           const std::vector<ToolDef>& tools);
// One tool-call entry per tool-call block, in block order.
std::vector<json::Value> openai_tool_calls(const std::vector<Block>& blocks);
// Fails with CoreError::Protocol "the AI service returned no answer" without /choices/0.
Result<ChatReply> read_openai_reply(const json::Value& reply);

// The Authorization header of a bearer key, marked sensitive.
HttpHeader bearer_header(std::string_view key);

}  // namespace zav
