// What the connector reads afresh at every connection: the saved site and the settings (from the
// store) and secrets (the session map in front of the credential store). The application hands in
// its store and `Secrets` behind these two interfaces; tests hand in fakes.
// Threads: awaited from any task, several at once. Errors: the store's CoreError::Database or
// CoreError::NotFound ("profile {id}"); the credential store's CoreError::Secret. A missing secret
// is no error (none).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/store/profile.hpp"
#include "core/store/settings.hpp"

namespace zav {

class SiteSource {
 public:
  virtual ~SiteSource() = default;
  virtual Task<Result<Profile>> get_profile(std::string id) = 0;
  virtual Task<Result<Settings>> load_settings() = 0;
};

class SecretLookup {
 public:
  virtual ~SecretLookup() = default;
  // The secret under `key` ("profile:{id}", "jump:{id}", "proxy:{id}"), or none.
  virtual Task<Result<std::optional<std::string>>> get(std::string key) = 0;
};

}  // namespace zav
