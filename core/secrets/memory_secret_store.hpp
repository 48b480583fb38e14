// A SecretStore held in memory, for the unit tests of the modules that use secrets.
// Thread-safe; applies the same entry limits as the real store. `fail_next` makes the next
// operations fail with CoreError::Secret, to walk the error paths of callers.
#pragma once

#include <map>
#include <mutex>

#include "core/secrets/secret_store.hpp"

namespace zav {

class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view key) override;
  Status set(std::string_view key, std::string_view secret) override;
  Status remove(std::string_view key) override;

  // The next `count` operations fail with CoreError::Secret carrying `text`.
  void fail_next(int count, std::string text = "the secret store is not available");
  std::size_t size() const;

 private:
  Status take_failure();

  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
  int failures_ = 0;
  std::string failure_text_;
};

}  // namespace zav
