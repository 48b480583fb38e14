// An assistant the signed-in organisation offers, as the chat command speaks to it: the connection
// id "org-ai:{id}" names the first entry of the organisation's list that is an object whose "id" is
// the string {id}; the provider is "anthropic" only for exactly that string; the address is
// "{server}/api/v1/ai/{id}" (the server's trailing slashes removed, {id} unescaped) and the key is
// the session's token. Pure: the caller copies the organisation's fields out under its lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json/value.hpp"
#include "core/store/settings.hpp"

namespace zav {

inline constexpr std::string_view kOrgAiPrefix = "org-ai:";

// True when the id begins with exactly "org-ai:" (case matters).
bool is_org_ai_id(std::string_view connection_id);

struct OrgAiInputs {
  std::optional<std::string> server_url;
  std::optional<std::string> token;
  std::vector<json::Value> ai;  // the organisation's list of assistants, as it sent them
};

struct OrgAiConnection {
  AiConnection connection;
  std::string key;  // the session's token
};

// The assistant named by an "org-ai:" id; signed out, no server or no such entry: NotFound "that AI
// assistant is no longer offered".
Result<OrgAiConnection> org_ai_connection(std::string_view connection_id, const OrgAiInputs& org);

}  // namespace zav
