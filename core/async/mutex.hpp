// AsyncMutex: a lock for coroutines (e.g. the session map), held across co_await where a
// std::mutex must never be. lock() waits without blocking a thread and yields a Guard that unlocks
// when it dies. Fair: waiters get the lock in the order they asked, and an unlock hands it straight
// to the oldest waiter so nobody can barge in between.
//
// Threads: any thread may lock and unlock (a Guard may be released on another thread). lock() is
// an asio operation (default: awaitable) completing with (error_code, Guard): operation_aborted and
// an empty Guard when cancelled through its cancellation slot. A lock handed to a waiter that is
// cancelled at that very moment is not lost: its Guard is dropped and unlocks. The mutex's state
// lives until the last Guard is gone, so a Guard may outlive the AsyncMutex.
#pragma once

#include "core/async/task.hpp"

#include "core/async/detail/wait_queue.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace zav {

class AsyncMutex {
  struct State;

 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& o) noexcept;
    ~Guard() { unlock(); }
    bool owns_lock() const { return s_ != nullptr; }
    explicit operator bool() const { return owns_lock(); }
    void unlock();

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
  };

  AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  template <class Token = asio::use_awaitable_t<>>
  auto lock(Token&& token = {}) {
    return asio::async_initiate<Token, void(ErrorCode, Guard)>(
        [](auto handler, std::shared_ptr<State> s) {
          start_lock(s, detail::Waiter<void(ErrorCode, Guard)>(std::move(handler)));
        },
        token, s_);
  }
  // The lock at once, or an empty Guard when it is held.
  Guard try_lock();

 private:
  static void start_lock(const std::shared_ptr<State>& s, detail::Waiter<void(ErrorCode, Guard)> w);
  std::shared_ptr<State> s_;
};

}  // namespace zav
