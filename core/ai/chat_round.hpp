// One assistant turn and the model list, each exactly one request to the provider the connection
// names; no loop, no streaming, no retry. The chat command and the connection test run
// chat_round; the model list command runs list_ai_models. A fresh client is built per call from
// `AiLink` (the executor and the client options: ai_http_options(), or a test's own).
// Errors, in the order they can arise: the trimmed model empty, Invalid "choose a model for this AI
// connection in Settings"; Anthropic without a key, Invalid "add an API key for {name}"; then the
// client's and send_ai_request's failures (ai_http.hpp); an OpenAI-compatible reply without a
// first choice, Protocol "the AI service returned no answer".
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/ai/ai_http.hpp"
#include "core/ai/chat_records.hpp"
#include "core/async/task.hpp"
#include "core/store/settings.hpp"

namespace zav {

struct AiLink {
  asio::any_io_executor executor;
  HttpClientOptions options = ai_http_options();
};

Task<Result<ChatReply>> chat_round(AiLink link, std::optional<std::string> key, AiConnection connection,
                                   std::string system, std::vector<ChatMsg> messages,
                                   std::vector<ToolDef> tools);

// GET {base}/models (OpenAI-compatible, bearer key when present) or {base}/v1/models?limit=100
// (Anthropic: x-api-key and anthropic-version only; no key fails with "add an API key for {name}").
// Answers the ids read by model_ids_of.
Task<Result<std::vector<std::string>>> list_ai_models(AiLink link, std::optional<std::string> key,
                                                      AiConnection connection);

// The "id" strings of the objects in the reply's "data" array, in byte order (stable, duplicates
// kept); every other element is skipped, and a reply without such an array gives none.
std::vector<std::string> model_ids_of(const json::Value& reply);

}  // namespace zav
