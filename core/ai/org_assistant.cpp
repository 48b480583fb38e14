/*
 * Resolves an organisation's assistant id into an ordinary connection plus the key to use with it,
 * by searching the list in the given inputs. Each call works only on its arguments, and every way
 * of not finding the assistant ends in the same NotFound error.
 */
#include "core/ai/org_assistant.hpp"

namespace zav {
namespace {

std::string string_member(const json::Value& entry, std::string_view key) {
  const json::Value* v = entry.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

}  // namespace

bool is_org_ai_id(std::string_view connection_id) {
  return connection_id.starts_with(kOrgAiPrefix);
}

// Call this only with an id that is_org_ai_id accepts: substr throws std::out_of_range for an id
// shorter than the seven-character prefix.
Result<OrgAiConnection> org_ai_connection(std::string_view connection_id, const OrgAiInputs& org) {
  const auto not_offered = [] {
    return fail(CoreError::not_found("that AI assistant is no longer offered"));
  };
  if (!org.server_url || !org.token) return not_offered();
  const std::string_view id = connection_id.substr(kOrgAiPrefix.size());
  for (const json::Value& entry : org.ai) {
    if (!entry.is_object()) continue;
    const json::Value* entry_id = entry.find("id");
    if (!entry_id || !entry_id->is_string() || entry_id->as_string() != id) continue;
    // Works on a copy, since org is const. A server "S//" and id "7" give the base URL
    // "S/api/v1/ai/7".
    std::string server = *org.server_url;
    while (!server.empty() && server.back() == '/')
      server.pop_back();
    const json::Value* provider = entry.find("provider");
    const bool anthropic = provider && provider->is_string() && provider->as_string() == "anthropic";
    OrgAiConnection out;
    out.connection.id = std::string(id);
    out.connection.name = string_member(entry, "name");
    out.connection.provider = anthropic ? AiProvider::Anthropic : AiProvider::OpenaiCompatible;
    out.connection.baseUrl = server + "/api/v1/ai/" + std::string(id);
    // A missing or non-string model becomes "", which chat_round later reports as no model chosen.
    out.connection.model = string_member(entry, "model");
    out.key = *org.token;
    return out;
  }
  return not_offered();
}

}  // namespace zav
