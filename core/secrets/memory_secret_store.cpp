/*
 * Operations lock the mutex, then use up a planned failure if one is left, and only then reach the
 * map, so a planned failure leaves the entries unchanged.
 */
#include "core/secrets/memory_secret_store.hpp"

namespace zav {

// Expects the caller to hold mutex_, which is not recursive; after fail_next(2), two calls fail
// and the third goes through.
Status MemorySecretStore::take_failure() {
  if (failures_ <= 0) return {};
  --failures_;
  return fail(CoreError::secret(failure_text_));
}

Result<std::optional<std::string>> MemorySecretStore::get(std::string_view key) {
  std::lock_guard lock(mutex_);
  ZAV_TRY_VOID(take_failure());
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status MemorySecretStore::set(std::string_view key, std::string_view secret) {
  std::lock_guard lock(mutex_);
  ZAV_TRY_VOID(take_failure());
  ZAV_TRY_VOID(check_secret_entry(key, secret));
  entries_.insert_or_assign(std::string(key), std::string(secret));
  return {};
}

Status MemorySecretStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  ZAV_TRY_VOID(take_failure());
  if (auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
  return {};
}

void MemorySecretStore::fail_next(int count, std::string text) {
  std::lock_guard lock(mutex_);
  // Replaces what is left of an earlier count; zero or less ends the failures.
  failures_ = count;
  failure_text_ = std::move(text);
}

std::size_t MemorySecretStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace zav
