#include "desktop/prompter/auth_prompts.hpp"

#include "core/async/timeout.hpp"
#include "core/json/json.hpp"
#include "core/log/logger.hpp"
#include "core/text/uuid.hpp"
#include "desktop/prompter/auth_prompt_json.hpp"

namespace zav::desktop {

namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::prompter";

// The wait itself: the answer, or none when the sender went without one.
Task<Result<PromptAnswer>> wait_answer(OneshotReceiver<PromptAnswer>& receiver) {
  std::optional<PromptAnswer> got = co_await receiver.recv();
  if (!got) co_return PromptAnswer{};
  co_return std::move(*got);
}

}  // namespace

Task<std::optional<std::vector<std::string>>> AuthPrompts::ask(std::string server, std::string name,
                                                               std::string instructions,
                                                               std::vector<PromptItem> prompts) {
  const std::string id = new_uuid();
  std::pair<OneshotSender<PromptAnswer>, OneshotReceiver<PromptAnswer>> channel = oneshot<PromptAnswer>();
  {
    std::lock_guard lock(mutex_);
    pending_.insert_or_assign(id, std::move(channel.first));
  }
  const std::shared_ptr<AuthPrompts> self = shared_from_this();
  // The entry goes in every outcome, an abandoned wait included (the frame is destroyed then).
  struct Forget {
    AuthPrompts& prompts;
    const std::string& id;
    ~Forget() { prompts.forget(id); }
  } forget_on_exit{*self, id};

  ZAV_LOG_INFO(kLogTarget, "login: {} asks for {} answer(s)", server, prompts.size());
  AuthPromptEvent event{id, std::move(server), std::move(name), std::move(instructions), {}};
  for (PromptItem& p : prompts)
    event.prompts.push_back({std::move(p.text), p.echo});
  const App app = app_.lock();
  if (!app || !app.emit("auth-prompt", json::write(event))) co_return std::nullopt;

  Task<Result<PromptAnswer>> wait = wait_answer(channel.second);
  Result<PromptAnswer> outcome = co_await with_timeout(deadline_, std::move(wait));
  if (!outcome) co_return std::nullopt;
  co_return std::move(*outcome);
}

Status AuthPrompts::answer(std::string_view id, PromptAnswer answers) {
  std::optional<OneshotSender<PromptAnswer>> sender;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(std::string(id));
    if (it != pending_.end()) {
      sender = std::move(it->second);
      pending_.erase(it);
    }
  }
  if (!sender) return fail(CoreError::invalid("this login prompt is not waiting for an answer"));
  sender->send(std::move(answers));
  return {};
}

std::size_t AuthPrompts::pending_count() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void AuthPrompts::forget(const std::string& id) {
  std::optional<OneshotSender<PromptAnswer>> dropped;
  std::lock_guard lock(mutex_);
  if (auto it = pending_.find(id); it != pending_.end()) {
    dropped = std::move(it->second);
    pending_.erase(it);
  }
}

Status auth_prompt_answer(AuthPrompts& prompts, AuthPromptAnswerArgs args) {
  return prompts.answer(args.id, std::move(args.answers));
}

}  // namespace zav::desktop
