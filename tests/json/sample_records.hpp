// The records the reader's tests use: the stored records as core/json/store_records.hpp declares
// them, and a chat message shaped like the assistant's, declared here so its quoted messages can be
// checked without depending on the module that will own it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/store_records.hpp"

namespace sample {

// The stored records, under the names the tests use.
using zav::AuthAgent;
using zav::AuthAsk;
using zav::AuthKeyFile;
using zav::AuthMode;
using zav::AuthPassword;
using zav::CompareBy;
using zav::CompareOptions;
using zav::Endpoint;
using zav::JumpHost;
using zav::Profile;
using zav::Protocol;
using zav::ProxyConfig;
using zav::ProxyKind;
using zav::ScheduledJob;
using zav::SyncDirection;
using zav::Timetable;
using Interval = zav::TimetableInterval;
using Daily = zav::TimetableDaily;
using Weekly = zav::TimetableWeekly;

struct BlockText {
  std::string text;
};
struct BlockToolCall {
  std::string id, name;
  zav::json::Value input;
};
struct BlockToolResult {
  std::string id, content;
  bool is_error = false;
};
using Block = std::variant<BlockText, BlockToolCall, BlockToolResult>;

struct ChatMsg {
  std::string role;
  std::vector<Block> blocks;
  std::optional<zav::json::Value> raw;
};

}  // namespace sample

namespace zav::json {

template <>
struct Tagged<sample::Block> {
  static constexpr std::string_view name = "Block", tag = "type";
  static auto alternatives() {
    using namespace sample;
    return std::tuple{
        alternative<BlockText>("text", "Text", field("text", &BlockText::text)),
        alternative<BlockToolCall>("tool_call", "ToolCall", field("id", &BlockToolCall::id),
                                   field("name", &BlockToolCall::name),
                                   field("input", &BlockToolCall::input)),
        alternative<BlockToolResult>("tool_result", "ToolResult", field("id", &BlockToolResult::id),
                                     field("content", &BlockToolResult::content),
                                     field("is_error", &BlockToolResult::is_error, defaulted))};
  }
};

template <>
struct Record<sample::ChatMsg> {
  static constexpr std::string_view name = "ChatMsg";
  static auto fields() {
    using M = sample::ChatMsg;
    return std::tuple{field("role", &M::role), field("blocks", &M::blocks), field("raw", &M::raw, defaulted)};
  }
};

}  // namespace zav::json
