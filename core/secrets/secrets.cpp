/*
 * Answers secret look-ups from an in-memory map before turning to the credential store, and hands
 * the coroutines' store calls to run_blocking. Both get forms try session_get first and go on to
 * the store only on a miss. Writing or removing a stored secret leaves the map alone, so a
 * remembered one keeps hiding it until forget is called.
 */
#include "core/secrets/secrets.hpp"

#include "core/async/blocking.hpp"

namespace zav {

Result<std::optional<std::string>> Secrets::get(std::string_view key) {
  // The test is on the optional and not on its text, so an empty remembered string is still a hit.
  if (auto remembered = session_get(key)) return remembered;
  return store_->get(key);
}

Task<Result<std::optional<std::string>>> Secrets::get_async(std::string key) {
  if (auto remembered = session_get(key)) co_return remembered;
  co_return co_await stored_async(std::move(key));
}

std::optional<std::string> Secrets::session_get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = session_.find(key);
  if (it == session_.end()) return std::nullopt;
  // Copied while the lock is held, so a later forget cannot touch the caller's value.
  return it->second;
}

void Secrets::remember(std::string_view key, std::string_view secret) {
  std::lock_guard lock(mutex_);
  session_.insert_or_assign(std::string(key), std::string(secret));
}

void Secrets::forget(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto it = session_.find(key); it != session_.end()) session_.erase(it);
}

// The work refers to the coroutine's own parameters: run_blocking resumes only after it returned.
// (Lambdas that own strings inside a co_await expression are destroyed twice by g++ 12.)
Task<Result<std::optional<std::string>>> Secrets::stored_async(std::string key) {
  auto work = [&] { return store_->get(key); };
  co_return co_await run_blocking(std::move(work));
}

Task<Status> Secrets::set_async(std::string key, std::string secret) {
  auto work = [&] { return store_->set(key, secret); };
  co_return co_await run_blocking(std::move(work));
}

Task<Status> Secrets::remove_async(std::string key) {
  auto work = [&] { return store_->remove(key); };
  co_return co_await run_blocking(std::move(work));
}

}  // namespace zav
