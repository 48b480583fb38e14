// CancellationToken: a cheap shared handle (copies share one state) that says "stop this work".
// cancel() is sticky and idempotent. child() makes a token cancelled together with its parent but
// cancellable on its own (a job under the engine, a transfer under a job); a child never cancels
// its parent, and a dead child unregisters from its parent.
//
// Ways to react:
//  - is_cancelled() polls (blocking work on the pool checks it between chunks);
//  - cancelled() is an asio operation (default: awaitable) that completes when the token is
//    cancelled: success then, operation_aborted if the wait itself is cancelled through its slot;
//  - with_cancel(token, task) (with_cancel.hpp) races a task against the token: when the token
//    wins, the task's pending asio operations (timers, sockets, our primitives) get a terminal
//    cancel through their cancellation slots, the task unwinds, and the caller gets
//    CoreError::cancelled();
//  - on_cancel(fn) runs fn once on the thread that cancels (at once, inline, if already
//    cancelled), for work outside asio (e.g. a libcurl transfer flag). Dropping the registration
//    unregisters fn and, if fn is running on another thread, waits for it to return.
// Every member may be called from any thread.
#pragma once

#include "core/async/task.hpp"

#include "core/async/detail/signal_wait.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <stop_token>

namespace zav {

class CancelRegistration {
 public:
  CancelRegistration() = default;
  bool active() const { return cb_ != nullptr; }

 private:
  friend class CancellationToken;
  explicit CancelRegistration(std::unique_ptr<std::stop_callback<std::function<void()>>> cb)
      : cb_(std::move(cb)) {}
  std::unique_ptr<std::stop_callback<std::function<void()>>> cb_;
};

class CancellationToken {
 public:
  CancellationToken();  // a new root token, not cancelled

  void cancel() const;
  bool is_cancelled() const;
  CancellationToken child() const;
  [[nodiscard]] CancelRegistration on_cancel(std::function<void()> fn) const;
  // For code written against std::stop_token; stop is requested exactly when this is cancelled.
  std::stop_token stop_token() const;

  template <class Token = asio::use_awaitable_t<>>
  auto cancelled(Token&& token = {}) const {
    return detail::async_signal_wait(std::forward<Token>(token), s_, &start_wait);
  }

 private:
  struct State;
  explicit CancellationToken(std::shared_ptr<State> s) : s_(std::move(s)) {}
  static void start_wait(const std::shared_ptr<State>& s, detail::SignalWaiter w);
  std::shared_ptr<State> s_;
};

}  // namespace zav
