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

namespace zav {

using Duration = std::chrono::steady_clock::duration;

// "timed out after 1500 ms" as CoreError (Io, IoKind::TimedOut).
CoreError timeout_error(Duration d);

namespace detail {
// The deadline as a stopper of a race: true once expired, false when the race ended first.
inline Task<bool> expire_after(Duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  ErrorCode ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}
}  // namespace detail

template <class T>
Task<detail::flat_result_t<T>> with_timeout(Duration d, Task<T> task,
                                            std::optional<CoreError> on_expiry = {}) {
  // Kept out of the co_await expression: g++ 12 destroys a ?: temporary there twice.
  CoreError expired = on_expiry ? std::move(*on_expiry) : timeout_error(d);
  co_return co_await detail::race(std::move(task), detail::expire_after(d), std::move(expired));
}

// Pauses for `d`; CoreError::cancelled() at once when `token` is (or becomes) cancelled.
Task<Status> sleep_for(Duration d, CancellationToken token = {});

}  // namespace zav
