// The program's one login prompter: keyboard-interactive questions go to the page as the event
// "auth-prompt" ({"id","server","name","instructions","prompts":[{"prompt","echo"}]}) and the page
// answers with the command auth_prompt_answer ({"id", "answers": [texts] or null}).
//
// ask: a new prompt id (UUID), the waiting entry stored, "login: {} asks for {} answer(s)" logged,
// the event sent; then it waits up to 240 s. It answers the texts the page sent, or none when the
// page declined (null), the event could not be sent, the deadline passed or the wait was abandoned.
// Its entry leaves the pending map in every one of those outcomes, so an answer that comes later
// is refused by auth_prompt_answer ("this login prompt is not waiting for an answer").
// Threads: ask from any task, several at once; answer from any thread. The pending map's mutex is
// held for one insert, removal or hand-over, never across the emit or the wait.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/async/oneshot.hpp"
#include "core/net/ssh/prompter.hpp"
#include "desktop/app/app.hpp"

namespace zav::desktop {

inline constexpr std::chrono::seconds kPromptDeadline{240};

using PromptAnswer = std::optional<std::vector<std::string>>;

class AuthPrompts final : public Prompter, public std::enable_shared_from_this<AuthPrompts> {
 public:
  explicit AuthPrompts(App app, std::chrono::steady_clock::duration deadline = kPromptDeadline)
      : app_(app.weak()), deadline_(deadline) {}

  Task<std::optional<std::vector<std::string>>> ask(std::string server, std::string name,
                                                    std::string instructions,
                                                    std::vector<PromptItem> prompts) override;

  // Hands the answer to the waiting login. An id that is not waiting fails with CoreError::Invalid.
  Status answer(std::string_view id, PromptAnswer answers);

  std::size_t pending_count() const;

 private:
  void forget(const std::string& id);

  App::Weak app_;  // the application holds the prompter
  std::chrono::steady_clock::duration deadline_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, OneshotSender<PromptAnswer>> pending_;
};

// The command's arguments: the prompt's id, and the answers (null or left out: refused).
struct AuthPromptAnswerArgs {
  std::string id;
  PromptAnswer answers;
};

// The command auth_prompt_answer (sync): hands the answers to the waiting prompt; null.
Status auth_prompt_answer(AuthPrompts& prompts, AuthPromptAnswerArgs args);

}  // namespace zav::desktop
