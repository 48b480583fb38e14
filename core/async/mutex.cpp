/*
 * Keeps a `locked` flag and a queue of waiters under a briefly held std::mutex. start_lock sets
 * the flag or parks; Guard::unlock clears it only when nobody waits. Waiters therefore exist only
 * while `locked` is true.
 */
#include "core/async/mutex.hpp"

namespace zav {

struct AsyncMutex::State {
  std::mutex mutex;
  bool locked = false;
  detail::WaitQueue<void(ErrorCode, Guard)> waiters;
};

AsyncMutex::AsyncMutex() : s_(std::make_shared<State>()) {}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& o) noexcept {
  if (this != &o) {
    unlock();
    s_ = std::move(o.s_);
  }
  return *this;
}

void AsyncMutex::Guard::unlock() {
  if (!s_) return;
  // Emptying s_ first makes a second unlock, or the destructor's, do nothing.
  auto s = std::move(s_);
  std::optional<detail::WaitQueue<void(ErrorCode, Guard)>::Node> next;
  {
    std::lock_guard lock(s->mutex);
    next = s->waiters.pop();
    if (!next) s->locked = false;  // else ownership passes to the oldest waiter as it stands
  }
  if (next) std::move(*next).complete(ErrorCode{}, Guard(s));
}

AsyncMutex::Guard AsyncMutex::try_lock() {
  std::lock_guard lock(s_->mutex);
  if (s_->locked) return Guard();
  s_->locked = true;
  return Guard(s_);
}

void AsyncMutex::start_lock(const std::shared_ptr<State>& s, detail::Waiter<void(ErrorCode, Guard)> w) {
  std::unique_lock lock(s->mutex);
  if (!s->locked) {
    s->locked = true;
    lock.unlock();
    std::move(w).complete(ErrorCode{}, Guard(s));
    return;
  }
  // The lock is still held, so no unlock can slip in between the check and the parking.
  detail::park(s, &State::waiters, std::move(w), std::monostate{}, detail::AbortWith<Guard>{});
}

}  // namespace zav
