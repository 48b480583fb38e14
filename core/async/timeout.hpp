// Deadlines and pauses. One deadline per logical operation: with_timeout(d, task) races the whole
// task (every read and write inside it) against one timer; on expiry the task is cancelled through
// its cancellation slots, awaited until it has unwound, and the result is `on_expiry` (by default
// timeout_error(d): an I/O error of kind TimedOut, retryable). sleep_for(d, token) pauses, ending
// early with CoreError::cancelled() when the token is cancelled.
#pragma once

#include "core/async/cancel.hpp"
#include "core/async/detail/race.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>

namespace zav {

using Duration = std::chrono::steady_clock::duration;

// "timed out after 1500 ms" as CoreError (Io, IoKind::TimedOut).
CoreError timeout_error(Duration d);

namespace detail {
// The deadline as a stopper of a race: a timer of the race's strand; the guard's end cancels it
// (its handler then only finds the race over).
struct ArmDeadline {
  Duration d;
  struct Guard {
    explicit Guard(std::shared_ptr<asio::steady_timer> t) : timer(std::move(t)) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { timer->cancel(); }
    std::shared_ptr<asio::steady_timer> timer;
  };
  Guard operator()(const std::shared_ptr<RaceStop>& stop, const asio::any_io_executor& strand) const {
    auto timer = std::make_shared<asio::steady_timer>(strand, d);
    timer->async_wait([stop, timer](ErrorCode ec) {
      if (!ec) stop->fire();
    });
    return Guard(std::move(timer));
  }
};
}  // namespace detail

template <class T>
Task<detail::flat_result_t<T>> with_timeout(Duration d, Task<T> task,
                                            std::optional<CoreError> on_expiry = {}) {
  // Kept out of the co_await expression: g++ 12 destroys a ?: temporary there twice.
  CoreError expired = on_expiry ? std::move(*on_expiry) : timeout_error(d);
  detail::ArmDeadline arm{d};  // named: no braced temporary in the co_await expression (g++ 12)
  co_return co_await detail::race(std::move(task), arm, std::move(expired));
}

// Pauses for `d`; CoreError::cancelled() at once when `token` is (or becomes) cancelled.
Task<Status> sleep_for(Duration d, CancellationToken token = {});

}  // namespace zav
