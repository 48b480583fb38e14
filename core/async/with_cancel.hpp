// with_cancel(token, task): runs `task` unless and until `token` is cancelled. Cancelled first (or
// already cancelled at the start, in which case the task never starts): CoreError::cancelled().
// A cancel reaches the task's pending asio operations through their cancellation slots, so timers,
// sockets and our primitives abort at once; with_cancel returns only after the task has unwound.
// Blocking work on the pool is not interrupted: such work polls the token itself.
#pragma once

#include "core/async/cancel.hpp"
#include "core/async/detail/race.hpp"

namespace zav {

namespace detail {
// The token as a stopper of a race: true once cancelled, false when the race ended first.
inline Task<bool> until_cancelled(CancellationToken token) {
  ErrorCode ec;
  co_await token.cancelled(asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}
}  // namespace detail

template <class T>
Task<detail::flat_result_t<T>> with_cancel(CancellationToken token, Task<T> task) {
  if (token.is_cancelled()) co_return fail(CoreError::cancelled());
  co_return co_await detail::race(std::move(task), detail::until_cancelled(token), CoreError::cancelled());
}

}  // namespace zav
