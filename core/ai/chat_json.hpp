// The JSON forms of the assistant's records as they cross to the page: ChatMsg, Block and ToolDef
// read from the chat command's arguments (object or array form, the reader's exact texts), and
// ChatReply written as its answer: {"blocks":[…],"raw":…|null,"stop":"…","model":"…"}, each block
// an object whose first key is "type"; a tool result always carries "is_error".
#pragma once

#include "core/ai/chat_records.hpp"
#include "core/json/json.hpp"

template <>
struct zav::json::Tagged<zav::Block> {
  static constexpr std::string_view name = "Block", tag = "type";
  static auto alternatives() {
    return std::tuple{
        alternative<zav::TextBlock>("text", "Text", field("text", &zav::TextBlock::text)),
        alternative<zav::ToolCallBlock>("tool_call", "ToolCall", field("id", &zav::ToolCallBlock::id),
                                        field("name", &zav::ToolCallBlock::name),
                                        field("input", &zav::ToolCallBlock::input)),
        alternative<zav::ToolResultBlock>("tool_result", "ToolResult", field("id", &zav::ToolResultBlock::id),
                                          field("content", &zav::ToolResultBlock::content),
                                          field("is_error", &zav::ToolResultBlock::is_error, defaulted))};
  }
};

template <>
struct zav::json::Record<zav::ChatMsg> {
  static constexpr std::string_view name = "ChatMsg";
  static auto fields() {
    using M = zav::ChatMsg;
    // raw: null and a missing key (or a missing third array value) both mean none.
    return std::tuple{field("role", &M::role), field("blocks", &M::blocks), field("raw", &M::raw, defaulted)};
  }
};

template <>
struct zav::json::Record<zav::ToolDef> {
  static constexpr std::string_view name = "ToolDef";
  static auto fields() {
    using D = zav::ToolDef;
    return std::tuple{field("name", &D::name), field("description", &D::description),
                      field("parameters", &D::parameters)};
  }
};

template <>
struct zav::json::Record<zav::ChatReply> {
  static constexpr std::string_view name = "ChatReply";
  static auto fields() {
    using R = zav::ChatReply;
    return std::tuple{field("blocks", &R::blocks), field("raw", &R::raw), field("stop", &R::stop),
                      field("model", &R::model)};
  }
};
