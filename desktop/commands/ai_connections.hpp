// The AI connection commands: ai_set_key and ai_keys_present (the keys in the credential store,
// "ai:{id}"; the page learns only which connections have one), ai_test (a one-word turn) and
// ai_list_models (the provider's model ids, sorted) on a connection as the page holds it, saved or
// not, with an optional key typed into the form. No answer, log line or error carries a key; a
// stored key goes only to the address its connection was saved with (core/ai/ai_keys.hpp).
// Threads: tasks on the runtime; each call builds its own HTTP client; nothing is kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/json/store_records.hpp"
#include "desktop/commands/page_types.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

struct AiSetKeyArgs {
  std::string id;
  std::optional<std::string> key;  // null, missing or blank deletes the stored key
};
struct AiConnectionArgs {
  AiConnection connection;
  std::optional<std::string> key;  // null or blank: the stored key of the connection
};

Task<Status> ai_set_key(AppState& state, AiSetKeyArgs args);
Task<Result<std::vector<std::string>>> ai_keys_present(AppState& state);
Task<Result<std::string>> ai_test(AppState& state, AiConnectionArgs args);
Task<Result<std::vector<std::string>>> ai_list_models(AppState& state, AiConnectionArgs args);

// Removes the stored keys of connections whose saved base address the new settings change, before
// those settings are written (save_settings): an old key never reaches a new address.
Task<Status> forget_moved_ai_keys(AppState& state, const Settings& before, const Settings& after);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::AiSetKeyArgs> {
  static constexpr std::string_view name = "AiSetKeyArgs";
  static auto fields() {
    using A = zav::desktop::AiSetKeyArgs;
    return std::tuple{field("id", &A::id), field("key", &A::key)};
  }
};
template <>
struct zav::json::Record<zav::desktop::AiConnectionArgs> {
  static constexpr std::string_view name = "AiConnectionArgs";
  static auto fields() {
    using A = zav::desktop::AiConnectionArgs;
    return std::tuple{field("connection", &A::connection), field("key", &A::key)};
  }
};
