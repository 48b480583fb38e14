#include "desktop/prompter/auth_prompts.hpp"

#include "core/async/timeout.hpp"
#include "core/json/json.hpp"
#include "core/log/logger.hpp"
#include "core/text/uuid.hpp"

namespace zav::desktop {

namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::prompter";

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

struct AnswerArgs {
  std::string id;
  PromptAnswer answers;
};

// The wait itself: the answer, or none when the sender went without one.
Task<Result<PromptAnswer>> wait_answer(OneshotReceiver<PromptAnswer>& receiver) {
  std::optional<PromptAnswer> got = co_await receiver.recv();
  if (!got) co_return PromptAnswer{};
  co_return std::move(*got);
}

}  // namespace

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
struct zav::json::Record<zav::desktop::AnswerArgs> {
  static constexpr std::string_view name = "AuthPromptAnswer";
  static auto fields() {
    using A = zav::desktop::AnswerArgs;
    return std::tuple{field("id", &A::id), field("answers", &A::answers)};
  }
};

namespace zav::desktop {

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
  if (!app_.emit("auth-prompt", json::write(event))) co_return std::nullopt;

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

Result<std::string> auth_prompt_answer(AuthPrompts& prompts, std::string_view args_json) {
  ZAV_TRY(json::Value value, json::parse(args_json));
  ZAV_TRY(AnswerArgs args, json::decode<AnswerArgs>(value));
  ZAV_TRY_VOID(prompts.answer(args.id, std::move(args.answers)));
  return std::string("null");
}

}  // namespace zav::desktop
