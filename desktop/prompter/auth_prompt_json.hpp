// The JSON of the login prompt bridge: the "auth-prompt" event's payload and the arguments of
// auth_prompt_answer.
#pragma once

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/prompter/auth_prompts.hpp"

namespace zav::desktop {

struct PromptView {
  std::string prompt;
  bool echo = false;
};

struct AuthPromptEvent {
  std::string id;
  std::string server;
  std::string name;
  std::string instructions;
  std::vector<PromptView> prompts;
};

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::PromptView> {
  static constexpr std::string_view name = "PromptView";
  static auto fields() {
    using P = zav::desktop::PromptView;
    return std::tuple{field("prompt", &P::prompt), field("echo", &P::echo)};
  }
};
template <>
struct zav::json::Record<zav::desktop::AuthPromptEvent> {
  static constexpr std::string_view name = "AuthPrompt";
  static auto fields() {
    using E = zav::desktop::AuthPromptEvent;
    return std::tuple{field("id", &E::id), field("server", &E::server), field("name", &E::name),
                      field("instructions", &E::instructions), field("prompts", &E::prompts)};
  }
};
template <>
struct zav::json::Record<zav::desktop::AuthPromptAnswerArgs> {
  static constexpr std::string_view name = "AuthPromptAnswer";
  static auto fields() {
    using A = zav::desktop::AuthPromptAnswerArgs;
    return std::tuple{field("id", &A::id), field("answers", &A::answers)};
  }
};
