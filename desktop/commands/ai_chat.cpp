/*
 * Turns a connection id into a connection and its key by one of two routes, the organisation's
 * session or the saved settings, and passes both to a single chat_round. An error on either route
 * ends the turn before that exchange starts. The tasks hold AppState by reference, so the state
 * must outlive them.
 */
#include "desktop/commands/ai_chat.hpp"

#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include "core/ai/ai_keys.hpp"
#include "core/ai/chat_round.hpp"
#include "core/ai/org_assistant.hpp"
#include "core/store/store.hpp"
#include "desktop/org/org_state.hpp"

namespace zav::desktop {
namespace {

struct ResolvedConnection {
  AiConnection connection;
  std::optional<std::string> key;
};

// The organisation's fields the chat needs (the refresh fills the assistants), copied out in one
// step.
OrgAiInputs org_ai_inputs(const OrgState* org) {
  OrgAiInputs inputs;
  if (!org) return inputs;
  // The session is a local value, so the moves below leave the organisation's own fields intact.
  OrgSession session = org->session();
  inputs.server_url = std::move(session.server_url);
  inputs.token = std::move(session.token);
  inputs.ai = std::move(session.ai);
  return inputs;
}

Task<Result<ResolvedConnection>> user_connection(AppState& state, const std::string& id) {
  ZAV_CO_TRY(Settings settings, state.store->load_settings());
  const AiConnection* found = nullptr;
  for (const AiConnection& c : settings.aiConnections)
    if (c.id == id) {
      found = &c;
      break;
    }
  if (!found) co_return fail(CoreError::not_found("that AI connection no longer exists"));
  // Copied, since found points to const data inside settings; the copy can then be moved into the
  // result.
  AiConnection connection = *found;
  ZAV_CO_TRY(std::optional<std::string> key,
             co_await load_ai_key(*state.secrets, connection.id, std::nullopt));
  // Only an Anthropic connection is refused without a key; for other providers the empty key goes
  // on to the exchange.
  if (!key && connection.provider == AiProvider::Anthropic)
    co_return fail(CoreError::invalid(
        fmt::format("add an API key for {} in Settings > AI connections", connection.name)));
  co_return ResolvedConnection{std::move(connection), std::move(key)};
}

}  // namespace

Task<Result<ChatReply>> ai_chat(AppState& state, AiChatArgs args) {
  ResolvedConnection resolved;
  if (is_org_ai_id(args.connection_id)) {
    ZAV_CO_TRY(OrgAiConnection org, org_ai_connection(args.connection_id, org_ai_inputs(state.org.get())));
    resolved = ResolvedConnection{std::move(org.connection), std::move(org.key)};
  } else {
    ZAV_CO_TRY(ResolvedConnection user, co_await user_connection(state, args.connection_id));
    resolved = std::move(user);
  }
  AiLink link;
  link.executor = co_await asio::this_coro::executor;
  co_return co_await chat_round(std::move(link), std::move(resolved.key), std::move(resolved.connection),
                                std::move(args.system), std::move(args.messages), std::move(args.tools));
}

}  // namespace zav::desktop
