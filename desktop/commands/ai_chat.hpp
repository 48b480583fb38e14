// ai_chat: one turn of the assistant's conversation. The page sends the connection id, the system
// text, the whole conversation and its tools; the body resolves the connection and its key anew
// (a user connection of the settings with its stored key, or an "org-ai:" assistant of the
// signed-in organisation with the session's token), runs exactly one provider exchange and answers
// the reply. Nothing is kept or written; the tool loop is the page's.
// Threads: a task on the runtime; the organisation's lock is held only while its fields are copied.
#pragma once

#include <string>
#include <vector>

#include "core/ai/chat_json.hpp"
#include "core/async/task.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

struct AiChatArgs {
  std::string connection_id;
  std::string system;
  std::vector<ChatMsg> messages;
  std::vector<ToolDef> tools;
};

Task<Result<ChatReply>> ai_chat(AppState& state, AiChatArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::AiChatArgs> {
  static constexpr std::string_view name = "AiChatArgs";
  static auto fields() {
    using A = zav::desktop::AiChatArgs;
    return std::tuple{field("connectionId", &A::connection_id), field("system", &A::system),
                      field("messages", &A::messages), field("tools", &A::tools)};
  }
};
