// Notify: a wake-up signal with at most one stored permit (the engine's "something changed, look
// again"). notify_one() wakes the oldest waiter, or stores one permit when nobody waits; more
// notifications before the next wait() collapse into that one permit. notify_waiters() wakes every
// current waiter and stores nothing.
//
// Threads: every member may be called from any thread; copies share one signal. wait() is an asio
// operation (default: awaitable) completing with error_code: success when woken, operation_aborted
// when cancelled through its cancellation slot (e.g. the losing side of `||`); a cancelled wait
// consumes no permit.
#pragma once

#include "core/async/task.hpp"

#include "core/async/detail/signal_wait.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace zav {

class Notify {
 public:
  Notify();

  void notify_one() const;
  void notify_waiters() const;

  template <class Token = asio::use_awaitable_t<>>
  auto wait(Token&& token = {}) const {
    return detail::async_signal_wait(std::forward<Token>(token), s_, &start_wait);
  }

 private:
  struct State;
  static void start_wait(const std::shared_ptr<State>& s, detail::SignalWaiter w);
  std::shared_ptr<State> s_;
};

}  // namespace zav
