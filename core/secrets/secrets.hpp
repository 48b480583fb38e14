// The secret lookup the back end holds: a session map of secrets the user typed for this run only
// ("remembered"), in front of the credential store. A lookup asks the session map first and the
// store second; nothing read from the store is copied into the map. The map is empty at every start
// and never persisted.
//
// Threads: any thread or task, at any time. The map's mutex is held for one look-up, insertion or
// removal and never while the store is called. The synchronous calls block on the credential store
// (a D-Bus round trip on Linux); coroutines use the *_async forms, which run the store's call on the
// blocking pool. Errors: only the store fails (CoreError::Secret with its text); a missing entry is
// none, not an error; the session map never fails.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.hpp"
#include "core/secrets/secret_store.hpp"

namespace zav {

class Secrets {
 public:
  explicit Secrets(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

  // The remembered secret, else the stored one, else none.
  Result<std::optional<std::string>> get(std::string_view key);
  Task<Result<std::optional<std::string>>> get_async(std::string key);

  // A copy of the remembered secret, or none.
  std::optional<std::string> session_get(std::string_view key) const;
  // Remembers the secret for this run, replacing an earlier one; the store is not touched.
  void remember(std::string_view key, std::string_view secret);
  // Forgets the remembered secret, if any; the store is not touched.
  void forget(std::string_view key);

  // The credential store itself: writing and deleting persistent secrets, and testing whether one
  // exists (which ignores the session map).
  SecretStore& store() { return *store_; }
  Task<Result<std::optional<std::string>>> stored_async(std::string key);
  Task<Status> set_async(std::string key, std::string secret);
  Task<Status> remove_async(std::string key);

 private:
  std::shared_ptr<SecretStore> store_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> session_;
};

}  // namespace zav
