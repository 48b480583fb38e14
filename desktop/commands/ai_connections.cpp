/*
 * Stores and removes the keys of AI connections and tries connections out against their provider.
 * The test and the model list both get their key from key_for before they make a request. The
 * other functions reach credential entries through ai_secret_key, which ties a connection id to
 * its entry name.
 */
#include "desktop/commands/ai_connections.hpp"

#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include "core/ai/ai_keys.hpp"
#include "core/ai/chat_round.hpp"
#include "core/log/logger.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::ai";
constexpr std::string_view kTestSystem = "You are a connection test. Answer in one word.";
constexpr std::string_view kTestPrompt = "Reply with the single word: connected";

// The settings are loaded anew because args.connection comes from the page and may differ from the
// saved one; load_bound_ai_key gets both, along with the typed key.
Task<Result<std::optional<std::string>>> key_for(AppState& state, const AiConnectionArgs& args) {
  ZAV_CO_TRY(Settings saved, state.store->load_settings());
  co_return co_await load_bound_ai_key(*state.secrets, saved, args.connection, args.key);
}

}  // namespace

Task<Status> ai_set_key(AppState& state, AiSetKeyArgs args) {
  std::string entry = ai_secret_key(args.id);
  // A typed "  abc " is stored as "abc", while "   " counts as blank and removes the entry.
  if (args.key && !text::is_blank(*args.key))
    co_return co_await state.secrets->set_async(std::move(entry),
                                                std::string(text::trim_unicode_space(*args.key)));
  co_return co_await state.secrets->remove_async(std::move(entry));
}

Task<Result<std::vector<std::string>>> ai_keys_present(AppState& state) {
  ZAV_CO_TRY(Settings settings, state.store->load_settings());
  std::vector<std::string> ids;
  for (const AiConnection& c : settings.aiConnections) {
    auto stored = co_await state.secrets->stored_async(ai_secret_key(c.id));
    // A store failure for one name leaves that id out; the walk goes on.
    if (stored && *stored) ids.push_back(c.id);
  }
  co_return ids;
}

Task<Result<std::string>> ai_test(AppState& state, AiConnectionArgs args) {
  ZAV_CO_TRY(std::optional<std::string> key, co_await key_for(state, args));
  ChatMsg prompt{"user", {TextBlock{std::string(kTestPrompt)}}, std::nullopt};
  std::vector<ChatMsg> messages;
  messages.push_back(std::move(prompt));
  AiLink link;
  link.executor = co_await asio::this_coro::executor;
  std::vector<ToolDef> no_tools;
  // The connection is copied here, not moved, because its name and model are still read after the
  // reply.
  ZAV_CO_TRY(ChatReply reply,
             co_await chat_round(std::move(link), std::move(key), args.connection, std::string(kTestSystem),
                                 std::move(messages), std::move(no_tools)));
  // Text blocks are joined with no separator, so "conn" and "ected" give "connected"; other blocks
  // are skipped.
  std::string joined;
  for (const Block& b : reply.blocks)
    if (const auto* t = std::get_if<TextBlock>(&b)) joined += t->text;
  const std::string text(text::trim_unicode_space(joined));
  ZAV_LOG_INFO(kLogTarget, "ai: test of {} succeeded ({})", args.connection.name, reply.model);
  // A reply that names no model is shown under the connection's own model.
  co_return fmt::format("{} answered: {}", reply.model.empty() ? args.connection.model : reply.model, text);
}

Task<Result<std::vector<std::string>>> ai_list_models(AppState& state, AiConnectionArgs args) {
  ZAV_CO_TRY(std::optional<std::string> key, co_await key_for(state, args));
  AiLink link;
  link.executor = co_await asio::this_coro::executor;
  co_return co_await list_ai_models(std::move(link), std::move(key), std::move(args.connection));
}

Task<Status> forget_moved_ai_keys(AppState& state, const Settings& before, const Settings& after) {
  for (const std::string& id : ai_addresses_changed(before.aiConnections, after.aiConnections)) {
    // The first failed removal ends the walk with its error: ids before it have lost their keys,
    // later ones keep theirs.
    ZAV_CO_TRY_VOID(co_await state.secrets->remove_async(ai_secret_key(id)));
    // Drops the value remembered for this run, which a lookup tries before the credential store.
    state.secrets->forget(ai_secret_key(id));
  }
  co_return Status{};
}

}  // namespace zav::desktop
