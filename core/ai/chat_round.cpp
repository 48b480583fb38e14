/*
 * Runs one chat turn or one model listing against a connection. Both tasks check the key, build a
 * request in the provider's form, create a client for this call and pass both to send_ai_request.
 * The JSON that comes back goes to the matching reply reader or to model_ids_of. Input checks come
 * before any client is created, so a missing key or model costs no network traffic.
 */
#include "core/ai/chat_round.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/ai/provider_formats.hpp"
#include "core/text/unicode.hpp"

namespace zav {
namespace {

CoreError no_key(const AiConnection& c) {
  return CoreError::invalid(fmt::format("add an API key for {}", c.name));
}

}  // namespace

Task<Result<ChatReply>> chat_round(AiLink link, std::optional<std::string> key, AiConnection connection,
                                   std::string system, std::vector<ChatMsg> messages,
                                   std::vector<ToolDef> tools) {
  if (text::trim_unicode_space(connection.model).empty())
    co_return fail(CoreError::invalid("choose a model for this AI connection in Settings"));
  const bool anthropic = connection.provider == AiProvider::Anthropic;
  // This check must precede the request building below, which dereferences key for Anthropic;
  // other providers receive the optional as it is and may have none.
  if (anthropic && (!key || key->empty())) co_return fail(no_key(connection));
  HttpRequest request = anthropic ? anthropic_request(*key, connection, system, messages, tools)
                                  : openai_request(key, connection, system, messages, tools);
  ZAV_CO_TRY(auto client, ai_http_client(link.executor, link.options));
  ZAV_CO_TRY(json::Value reply, co_await send_ai_request(*client, std::move(request), connection.name));
  if (anthropic) co_return read_anthropic_reply(reply);
  co_return read_openai_reply(reply);
}

Task<Result<std::vector<std::string>>> list_ai_models(AiLink link, std::optional<std::string> key,
                                                      AiConnection connection) {
  const bool anthropic = connection.provider == AiProvider::Anthropic;
  // An empty key counts as none, so the non-Anthropic branch then sends no bearer header at all.
  const bool has_key = key && !key->empty();
  if (anthropic && !has_key) co_return fail(no_key(connection));
  ZAV_CO_TRY(auto client, ai_http_client(link.executor, link.options));
  HttpRequest request;
  if (anthropic) {
    request.url = trim_base_url(connection.baseUrl) + "/v1/models?limit=100";
    set_api_key_header(request, *key);
    request.headers.push_back({"anthropic-version", std::string(kAnthropicVersion)});
  } else {
    request.url = trim_base_url(connection.baseUrl) + "/models";
    if (has_key) request.headers.push_back(bearer_header(*key));
  }
  ZAV_CO_TRY(json::Value reply, co_await send_ai_request(*client, std::move(request), connection.name));
  co_return model_ids_of(reply);
}

// Skips entries without a string id: data holding ids "b", 7 and "a" gives "a", "b". A reply that
// is not an object, such as the null from a non-JSON body, gives an empty list rather than an
// error.
std::vector<std::string> model_ids_of(const json::Value& reply) {
  std::vector<std::string> ids;
  const json::Value* data = reply.is_object() ? reply.find("data") : nullptr;
  if (!data || !data->is_array()) return ids;
  for (const json::Value& item : data->items()) {
    const json::Value* id = item.is_object() ? item.find("id") : nullptr;
    if (id && id->is_string()) ids.push_back(id->as_string());
  }
  // Sorting compares bytes, so upper-case names come before lower-case ones; duplicates stay.
  std::stable_sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace zav
