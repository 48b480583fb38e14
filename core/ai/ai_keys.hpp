// The API keys of the user's AI connections: one credential-store entry "ai:{id}" per connection,
// holding the key trimmed; never in the settings, a log line, an error text or a command's answer.
//
// A stored key belongs to the base address its connection had when it was saved: a connection the
// page holds with another address (edited, not saved, or saved over the key's address) is sent
// without the stored key; saving a changed address removes the key (the settings command).
// Threads: tasks on the runtime; the store's calls run on the blocking pool (Secrets).
#pragma once

#include <optional>
#include <string>

#include "core/async/task.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/settings.hpp"

namespace zav {

// A given key that is not blank after trimming, trimmed; else the remembered secret; else the
// stored one; else none. A credential-store failure is its CoreError::Secret.
Task<Result<std::optional<std::string>>> load_ai_key(Secrets& secrets, std::string id,
                                                     std::optional<std::string> given);

// load_ai_key for a connection as the page holds it: the stored and remembered keys only while the
// first saved connection of that id has the same trimmed base address.
Task<Result<std::optional<std::string>>> load_bound_ai_key(Secrets& secrets, const Settings& saved,
                                                           AiConnection connection,
                                                           std::optional<std::string> given);

// The ids of connections whose trimmed base address differs between the two lists (by first
// connection of each id; a connection new in `after` is not listed): their keys must go.
std::vector<std::string> ai_addresses_changed(const std::vector<AiConnection>& before,
                                              const std::vector<AiConnection>& after);

}  // namespace zav
