// The credential store behind one interface: get, set and remove of text secrets keyed by a
// text key, every entry filed under the service "com.zavcourier.desktop".
// A missing entry is no failure (get answers none, remove succeeds); every other failure is
// CoreError::Secret with the store's own text, and nothing ever falls back to plain text.
// Implementations are synchronous and thread-safe: callers on the runtime go through `Secrets`,
// which runs these calls on the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zav {

inline constexpr std::string_view kSecretService = "com.zavcourier.desktop";

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Result<std::optional<std::string>> get(std::string_view key) = 0;
  // Creates or overwrites the entry.
  virtual Status set(std::string_view key, std::string_view secret) = 0;
  // Removes the entry; a missing one counts as success.
  virtual Status remove(std::string_view key) = 0;
};

// The entry sizes every store accepts, the same on every platform so that a secret saved on one
// computer also fits on another: a key of at most 513 bytes and a secret of at most 2560 bytes
// in UTF-16 (1280 code units). Answers CoreError::Secret for an entry beyond them.
Status check_secret_entry(std::string_view key, std::string_view secret);

// The keys in use; {id} is the owner's id exactly as stored.
std::string profile_secret_key(std::string_view site_id);   // "profile:{id}"
std::string jump_secret_key(std::string_view site_id);      // "jump:{id}"
std::string proxy_secret_key(std::string_view site_id);     // "proxy:{id}"
std::string ai_secret_key(std::string_view connection_id);  // "ai:{id}"
inline constexpr std::string_view kOrgSessionKey = "org:session";
inline constexpr std::string_view kSiteSyncKey = "site-sync";

}  // namespace zav
