// The assistant's records as the provider exchange uses them: one message of a conversation, its
// blocks, a tool the page offers and the reply of one turn. The conversation lives in the page; these
// are plain values copied into a turn. (Their JSON forms for the page come with the chat command.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/enum_text.hpp"
#include "core/json/value.hpp"

namespace zav {

struct TextBlock {
  std::string text;
  bool operator==(const TextBlock&) const = default;
};
// A call of a tool by the model; `id` is the provider's, echoed by the result that answers it.
struct ToolCallBlock {
  std::string id;
  std::string name;
  json::Value input;
  bool operator==(const ToolCallBlock&) const = default;
};
struct ToolResultBlock {
  std::string id;
  std::string content;
  bool is_error = false;
  bool operator==(const ToolResultBlock&) const = default;
};
using Block = std::variant<TextBlock, ToolCallBlock, ToolResultBlock>;

// One message. Exactly the role "assistant" is the model's turn; every other role is the user's.
// `raw` is the provider's own form of an earlier assistant turn, handed back unchanged.
struct ChatMsg {
  std::string role;
  std::vector<Block> blocks;
  std::optional<json::Value> raw;
};

struct ToolDef {
  std::string name;
  std::string description;
  json::Value parameters;  // the tool's JSON Schema, any JSON value
};

enum class ChatStop : std::uint8_t { End, Tool, MaxTokens, Refusal };
template <>
struct EnumTexts<ChatStop> {
  static constexpr std::string_view name = "ChatStop";
  static constexpr EnumText<ChatStop> values[] = {{ChatStop::End, "end"},
                                                  {ChatStop::Tool, "tool"},
                                                  {ChatStop::MaxTokens, "max_tokens"},
                                                  {ChatStop::Refusal, "refusal"}};
};
static_assert(enum_texts_complete(ChatStop::Refusal));

// The answer of one turn: text and tool-call blocks in the provider's order.
struct ChatReply {
  std::vector<Block> blocks;
  ChatStop stop = ChatStop::End;
  std::string model;  // as the reply reported it, or empty
  std::optional<json::Value> raw;
};

}  // namespace zav
